# Writes each example of the README to the folder `out`: a line "<!-- example: NAME -->" names
# the ```cpp, ```c or ```python block that follows (NAME.cpp, NAME.c or NAME.py); a ```sh block after it holds the
# commands that run it (NAME.sh, if any); the first ```text block after it is what it prints
# (NAME.expected). Prints each example's file name.
/^<!-- example: [a-z_]+ -->$/ { name = $3; state = "before code"; next }
state == "before code" && /^```(cpp|c|python)$/ {
  extension = substr($0, 4); if (extension == "python") extension = "py"
  file = out "/" name "." extension; print name "." extension; printf "" > file
  state = "code"; next
}
state == "code" && /^```$/ { state = "before output"; next }
state == "code" { print > file; next }
state == "before output" && /^```sh$/ { state = "commands"; printf "" > (out "/" name ".sh"); next }
state == "commands" && /^```$/ { state = "before output"; next }
state == "commands" { print > (out "/" name ".sh"); next }
state == "before output" && /^```text$/ { state = "output"; printf "" > (out "/" name ".expected"); next }
state == "output" && /^```$/ { state = ""; next }
state == "output" { print > (out "/" name ".expected"); next }
