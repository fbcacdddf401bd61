// Reading a file's owner and mode on POSIX systems; the rules are in file_safety.cpp.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/platform/file_safety.h"

namespace orvane::platform {

std::optional<ReadAccess> read_access(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows links, so the mode judged is that of the file the link leads to.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return judge_reads(path, static_cast<unsigned>(info.st_mode));
}

std::vector<UnsafePath> unsafe_paths(const std::vector<std::filesystem::path>& paths) {
    // The effective user is the one the system checks when this process opens files.
    const uid_t user = ::geteuid();
    // The number stands in when the password database has no name; chown accepts either.
    std::string name = std::to_string(user);
    if (const passwd* pw = ::getpwuid(user); pw && pw->pw_name) name = pw->pw_name;
    std::vector<UnsafePath> found;
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) continue;
        // Only the permission, set-id and sticky bits are kept; st_mode also carries the file
        // type.
        const FileFacts facts{static_cast<unsigned>(info.st_mode & 07777),
                              static_cast<unsigned>(info.st_uid)};
        for (auto& unsafe : judge_path(path, facts, user, name)) found.push_back(std::move(unsafe));
    }
    return found;
}

}  // namespace orvane::platform
