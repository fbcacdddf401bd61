#include "bridge/platform/file_safety.h"

#include <fmt/format.h>

#if !defined(_WIN32)
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvane::platform {

std::string UnsafePath::text() const {
    return path.string() + " " + problem + ": run " + command;
}

std::string shell_quoted(const std::string& path) {
    if (!path.empty() && path.find_first_of(" '\"$`\\!*?[](){};&|<>~#\t\n") == std::string::npos) {
        return path;
    }
    std::string out = "'";
    for (char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::vector<UnsafePath> judge_path(const std::filesystem::path& path, const FileFacts& facts,
                                   unsigned user, const std::string& user_name) {
    std::vector<UnsafePath> found;
    const std::string quoted = shell_quoted(path.string());
    if (facts.owner != user) {
        // Its owner can change its mode and content whatever the mode says now.
        found.push_back({path, fmt::format("belongs to another user (uid {})", facts.owner),
                         fmt::format("sudo chown {} {}", shell_quoted(user_name), quoted)});
    }
    if ((facts.mode & 0022) != 0) {
        found.push_back({path,
                         fmt::format("can be changed by other users of this machine (mode {:04o})",
                                     facts.mode & 07777),
                         "chmod go-w " + quoted});
    }
    return found;
}

#if defined(_WIN32)

std::vector<UnsafePath> unsafe_paths(const std::vector<std::filesystem::path>&) {
    // The profile's folders are private to their user by its access rules; POSIX modes mean
    // nothing there.
    return {};
}

#else

std::vector<UnsafePath> unsafe_paths(const std::vector<std::filesystem::path>& paths) {
    const uid_t user = ::geteuid();
    std::string name = std::to_string(user);
    if (const passwd* pw = ::getpwuid(user); pw && pw->pw_name) name = pw->pw_name;
    std::vector<UnsafePath> found;
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) continue;
        const FileFacts facts{static_cast<unsigned>(info.st_mode & 07777),
                              static_cast<unsigned>(info.st_uid)};
        for (auto& unsafe : judge_path(path, facts, user, name)) found.push_back(std::move(unsafe));
    }
    return found;
}

#endif

}  // namespace orvane::platform
