"""Checks the README and the chapters in docs/ as a reader follows them: every link leads to a
file and a heading that exist, every picture shown exists, and every code block in C, C++ or
Python is either an example the tests run (<!-- example: NAME -->) or a fragment that names the
test covering it (<!-- fragment: PATH -->). Prints one line per fault, naming the file and line,
and exits 1 if there is any.

Usage: python3 docs_check.py SOURCE_FOLDER
"""

import pathlib
import re
import sys

LINK = re.compile(r"(!?)\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```(\w*)$")
MARKER = re.compile(r"^<!-- (example: [a-z_0-9]+|fragment: (\S+)) -->$")


def anchor(heading):
    """The anchor a Markdown renderer (GitHub's) makes of a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower().replace("`", ""))
    return text.replace(" ", "-")


def headings(text):
    found, fenced = set(), False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced and line.startswith("#"):
            found.add(anchor(line.lstrip("#")))
    return found


def faults_in(page, source):
    text = page.read_text()
    lines = text.splitlines()
    name = page.relative_to(source)
    fenced = False
    for number, line in enumerate(lines, 1):
        fence = FENCE.match(line)
        if fence:
            if not fenced and fence.group(1) in ("c", "cpp", "python"):
                before = next((l for l in reversed(lines[:number - 1]) if l.strip()), "")
                marker = MARKER.match(before)
                if not marker:
                    yield f"{name}:{number}: a {fence.group(1)} block that is no example and " \
                          "names no test (<!-- example: NAME --> or <!-- fragment: PATH -->)"
                elif marker.group(2) and not (source / marker.group(2)).exists():
                    yield f"{name}:{number - 1}: the fragment's test {marker.group(2)} does not exist"
            fenced = not fenced
            continue
        if fenced:
            continue
        for picture, target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue  # a web address: not this checkout's to check
            path, _, fragment = target.partition("#")
            linked = (page.parent / path).resolve() if path else page
            if not linked.exists():
                kind = "picture" if picture else "link"
                yield f"{name}:{number}: the {kind} {target} leads to no file"
            elif fragment and fragment not in headings(linked.read_text()):
                yield f"{name}:{number}: the link {target} leads to no heading of {path or name}"


def main(source):
    source = pathlib.Path(source).resolve()
    pages = [source / "README.md", *sorted((source / "docs").glob("*.md"))]
    faults = [fault for page in pages for fault in faults_in(page, source)]
    for fault in faults:
        print(fault)
    print(f"{len(pages)} pages checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
