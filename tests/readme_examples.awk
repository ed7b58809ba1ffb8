# Writes each example program of the README, and the output the README says it prints, to the
# folder `out`: a line "<!-- example: NAME -->" names the ```cpp block that follows (NAME.cpp);
# the first ```text block after it is what it prints (NAME.expected). Prints the names.
/^<!-- example: [a-z_]+ -->$/ { name = $3; print name; state = "before code"; next }
state == "before code" && /^```cpp$/ { state = "code"; next }
state == "code" && /^```$/ { state = "before output"; next }
state == "code" { print > (out "/" name ".cpp"); next }
state == "before output" && /^```text$/ { state = "output"; printf "" > (out "/" name ".expected"); next }
state == "output" && /^```$/ { state = ""; next }
state == "output" { print > (out "/" name ".expected"); next }
