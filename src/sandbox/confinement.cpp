/*
 * Builds the argument list that starts a controller's process under bubblewrap, and words the
 * message for when that cannot be done; nothing is run here. The order of the list matters: an
 * optional step down from root, bubblewrap with its namespaces, the file system the process will
 * see, then the command itself. The caller must have the descriptors numbered in channel.h open
 * when the list is executed.
 */
#include "confinement.h"

#include <filesystem>
#include <system_error>

#include "channel.h"

namespace sandbox {

namespace {

// The folders the loader looks in, as this system has them: real folders, or links into /usr.
constexpr const char* LIBRARY_FOLDERS[] = {"/lib",       "/lib64",     "/lib32",        "/usr/lib",
                                           "/usr/lib64", "/usr/lib32", "/usr/local/lib"};
constexpr const char* LOADER_CACHE = "/etc/ld.so.cache";
constexpr const char* NOBODY = "65534";

void add(std::vector<std::string>& to, std::initializer_list<std::string> words) {
    to.insert(to.end(), words);
}

}  // namespace

std::vector<std::string> confined_command(const std::vector<std::string>& command,
                                          const std::string& library, bool started_by_root) {
    namespace fs = std::filesystem;
    std::vector<std::string> line;
    // Root is given up before bubblewrap starts, so bubblewrap itself already runs as user and
    // group 65534. The closing "--" ends setpriv's own options.
    if (started_by_root) {
        add(line, {SETPRIV, "--reuid=" + std::string(NOBODY), "--regid=" + std::string(NOBODY),
                   "--clear-groups", "--"});
    }
    line.push_back(BUBBLEWRAP);
    add(line,
        {"--unshare-user", "--unshare-pid", "--unshare-net", "--unshare-ipc", "--unshare-uts",
         "--unshare-cgroup-try", "--disable-userns", "--uid", NOBODY, "--gid", NOBODY, "--hostname",
         "sandlark", "--cap-drop", "ALL", "--new-session", "--die-with-parent"});
    std::error_code error;
    for (const char* folder : LIBRARY_FOLDERS) {
        // Links are tested first, because is_directory follows them and would bind a linked folder
        // as a real one. Where /lib points to usr/lib, the same link is made inside. Folders that
        // do not exist are left out, and the error code keeps these two tests from throwing.
        if (fs::is_symlink(folder, error)) {
            add(line, {"--symlink", fs::read_symlink(folder, error).string(), folder});
        } else if (fs::is_directory(folder, error)) {
            add(line, {"--ro-bind", folder, folder});
        }
    }
    // The "try" form lets bubblewrap carry on where the system has no loader cache.
    add(line, {"--ro-bind-try", LOADER_CACHE, LOADER_CACHE});
    // Copies, read from descriptors the caller opened: bubblewrap running as nobody could not
    // even look at them where only root may, and the library's file cannot change under it.
    add(line, {"--perms", "0555", "--ro-bind-data", std::to_string(EXECUTABLE_DESCRIPTOR),
               command.front(), "--perms", "0444", "--ro-bind-data",
               std::to_string(LIBRARY_DESCRIPTOR), library});
    add(line, {"--info-fd", std::to_string(INFO_DESCRIPTOR), "--chdir", "/", "--"});
    // The command's first word is also the path its executable's copy was given above, so the two
    // have to stay the same, and `command` must not be empty.
    line.insert(line.end(), command.begin(), command.end());
    return line;
}

std::string confinement_refusal(const std::string& what_went_wrong) {
    return "cannot be confined here (" + what_went_wrong +
           "): Sandlark runs controller libraries in namespaces of their own made by bubblewrap, "
           "which needs unprivileged user namespaces (sysctl user.max_user_namespaces above 0, "
           "and kernel.apparmor_restrict_unprivileged_userns=0 where AppArmor restricts them); "
           "or give --unconfined (Python: unconfined=True) to run them with system-call filters "
           "only";
}

}  // namespace sandbox
