#pragma once
// Whether another user of this machine could change a file or folder the bridge trusts (its
// settings, which hold the token and name the service, and its state, which names the orders it
// follows), and the command that makes it safe. POSIX modes and owners; the one place another
// platform's rule (a Windows ACL) would go.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// What the rule looks at.
struct FileFacts {
    unsigned mode = 0;   // permission bits
    unsigned owner = 0;  // the owner's user id
};

struct UnsafePath {
    std::filesystem::path path;
    std::string problem;  // "can be changed by other users of this machine (mode 0777)"
    std::string command;  // what to run, paths quoted for the shell

    // "<path> <problem>: run <command>"
    std::string text() const;
};

// The rule, pure: a file or folder that its group or others may write (a sticky bit does not
// help: in a private folder nobody else should create or rename anything), or that a user other
// than `user` owns, is unsafe. Gives one finding per fault, the owner first, since the chmod
// would need the owner.
std::vector<UnsafePath> judge_path(const std::filesystem::path& path, const FileFacts& facts,
                                   unsigned user, const std::string& user_name);

// Looks at every path that exists (through links, as the bridge opens them) with the rule for
// the user this process runs as; a path that does not exist is skipped, as its folder is judged.
std::vector<UnsafePath> unsafe_paths(const std::vector<std::filesystem::path>& paths);

// The path as one word for a POSIX shell: as it is when nothing in it is special, else quoted.
std::string shell_quoted(const std::string& path);

}  // namespace orvane::platform
