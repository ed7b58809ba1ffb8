# Writes each example of the README and the chapters in docs/ to the folder `out`: a line
# "<!-- example: NAME -->" names the ```cpp, ```c or ```python block that follows (NAME.cpp,
# NAME.c or NAME.py), or a ```sh block alone (an example that is only commands); a ```sh block
# after the code holds the commands that run it (NAME.sh); the first ```text block after it is
# what it prints (NAME.expected). Prints each example's file name. A name used twice, or a
# marker with no block after it, ends the run with a line naming the file.
function fail(message) { print FILENAME ": " message > "/dev/stderr"; failed = 1; exit 1 }
FNR == 1 && state != "" && state != "before output" { FILENAME = previous; fail("example " name " is not closed") }
FNR == 1 { state = ""; previous = FILENAME }
/^<!-- example: [a-z_0-9]+ -->$/ {
  if (state == "before code") fail("example " name " has no block")
  name = $3
  if (name in seen) fail("example " name " is named twice (" seen[name] " and here)")
  seen[name] = FILENAME; state = "before code"; next
}
state == "before code" && /^```(cpp|c|python)$/ {
  extension = substr($0, 4); if (extension == "python") extension = "py"
  file = out "/" name "." extension; print name "." extension; printf "" > file
  state = "code"; next
}
state == "before code" && /^```sh$/ { print name ".sh"; state = "commands"; printf "" > (out "/" name ".sh"); next }
state == "before code" && /^```/ { fail("example " name " is a " $0 " block, not cpp, c, python or sh") }
state == "code" && /^```$/ { state = "before output"; next }
state == "code" { print > file; next }
state == "before output" && /^```sh$/ { state = "commands"; printf "" > (out "/" name ".sh"); next }
state == "commands" && /^```$/ { state = "before output"; next }
state == "commands" { print > (out "/" name ".sh"); next }
state == "before output" && /^```text$/ { state = "output"; printf "" > (out "/" name ".expected"); next }
state == "before output" && /^<!-- example:/ { state = "" }
state == "output" && /^```$/ { state = ""; next }
state == "output" { print > (out "/" name ".expected"); next }
END { if (!failed && state == "before code") { FILENAME = "the last file"; fail("example " name " has no block") } }
