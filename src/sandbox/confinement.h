// Where a controller's process runs: in namespaces of its own, made by bubblewrap (Debian's
// `bwrap`, the tool behind Flatpak's sandboxes), before the sandbox's first instruction. It is
// in new user, PID, network, mount, IPC and UTS namespaces, in a session of its own, without
// capabilities and with no_new_privs; its file system holds the system's library folders and
// copies of the two files it needs (the sandbox executable and the library), read-only, and
// nothing else: no /proc, no /dev, no home, no /tmp, nothing writable. When its match ends or
// the process that started it dies, every process inside ends with it. Started by root, it
// runs as nobody outside its namespaces too: the kernel's limit on a user's tasks never binds
// root, and so only then binds a sandbox's threads.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

inline constexpr const char* BUBBLEWRAP = "/usr/bin/bwrap";
inline constexpr const char* SETPRIV = "/usr/bin/setpriv";

// The command that runs `command` (whose first word is the sandbox executable) so confined,
// with `library` visible at its own path. The caller opens both files for reading on their
// descriptors, and gives bubblewrap the info descriptor, where it says which process it made.
std::vector<std::string> confined_command(const std::vector<std::string>& command,
                                          const std::string& library, bool started_by_root);

// The one line that says why libraries cannot be confined here, from what went wrong (bwrap's
// own words, or why it could not be started), and what to change.
std::string confinement_refusal(const std::string& what_went_wrong);

}  // namespace sandbox
