"""Fetches a pinned source archive from the package index, checked against its hash, without
running anything in it (pip would run its setup.py to read its metadata).

Usage: fetch_pinned_sdist.py REQUIREMENTS FILE
REQUIREMENTS holds one line `name==version --hash=sha256:HEX`; the archive is written to FILE only
once its hash matches. The index is pip's (PIP_INDEX_URL), PyPI's by default.
"""

import hashlib
import html.parser
import os
import re
import sys
import urllib.parse
import urllib.request


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.hrefs += [value for name, value in attrs if name == "href" and value]


def pinned(requirements):
    for line in open(requirements, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        found = re.fullmatch(r"([A-Za-z0-9_.-]+)==(\S+)\s+--hash=sha256:([0-9a-f]{64})", line)
        if found:
            return found.groups()
    sys.exit(f"{requirements}: no line of the form name==version --hash=sha256:HEX")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    name, version, digest = pinned(sys.argv[1])
    index = os.environ.get("PIP_INDEX_URL", "https://pypi.org/simple").rstrip("/")
    project = re.sub(r"[-_.]+", "-", name).lower()
    page_url = f"{index}/{project}/"
    with urllib.request.urlopen(page_url, timeout=120) as page:
        links = Links()
        links.feed(page.read().decode("utf-8", "replace"))
    archive = f"{re.sub(r'[-_.]+', '_', name)}-{version}.tar.gz".lower()
    urls = [urllib.parse.urljoin(page_url, href) for href in links.hrefs
            if urllib.parse.urlsplit(href).path.rsplit("/", 1)[-1].lower() == archive]
    if not urls:
        sys.exit(f"{page_url} offers no {archive}")
    with urllib.request.urlopen(urls[0], timeout=300) as response:
        data = response.read()
    if hashlib.sha256(data).hexdigest() != digest:
        sys.exit(f"{archive}: its sha256 is not the pinned {digest}")
    with open(sys.argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
