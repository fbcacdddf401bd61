#pragma once
// Whether another user of this machine could change a file or folder the bridge trusts (its
// settings, which hold the token and name the service, and its state, which names the orders it
// follows), and the command that makes it safe: POSIX modes and owners, or Windows' access lists
// (ACLs). The rules are pure and built on every system; each system's own file reads the facts.

#include <cstdint>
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

// Who may read a file that holds the token, in the platform's terms.
struct ReadAccess {
    bool othersCanRead = false;
    std::string facts;    // "mode 0644" / "the ACL lets BUILTIN\Users read"
    std::string remedy;   // "chmod 600 on it" / the icacls command
    std::string command;  // the command with the path: "chmod 600 <path>"
};
// The POSIX rule: group or others may read.
ReadAccess judge_reads(const std::filesystem::path& path, unsigned mode);

// Windows' facts: the owner and the entries of the file's access list, each SID as its text
// ("S-1-5-32-545") with the name it resolves to ("BUILTIN\Users").
struct AccessEntry {
    std::string sid;
    std::string name;
    std::uint32_t rights = 0;  // the entry's access mask
    bool allows = true;        // an allow entry (deny entries only take away)
    bool inheritOnly = false;  // applies to what is created inside, not to this object
};
struct AclFacts {
    std::string ownerSid;
    std::string ownerName;
    bool hasAcl = true;  // no ACL at all (a null DACL) lets everyone do anything
    std::vector<AccessEntry> entries;
};
// Who counts as "you" on Windows: the user, and SYSTEM and the Administrators, who can take any
// file anyway.
struct WindowsUser {
    std::string sid;
    std::string name;  // "MACHINE\al"
};
// Windows' rules, pure: a file or folder owned by someone else, or whose ACL lets anyone else
// write to it (change, delete, or change its rights), is unsafe; one that lets anyone else read
// it shares the token.
std::vector<UnsafePath> judge_acl(const std::filesystem::path& path, const AclFacts& facts,
                                  const WindowsUser& user);
ReadAccess judge_acl_reads(const std::filesystem::path& path, const AclFacts& facts,
                           const WindowsUser& user);

// The path as one word for the Windows command line: in double quotes when it has a space or a
// character cmd.exe treats specially.
std::string cmd_quoted(const std::string& text);

// Who may read `path` on this system; nullopt when it cannot be looked at.
std::optional<ReadAccess> read_access(const std::filesystem::path& path);

// Looks at every path that exists (through links, as the bridge opens them) with the rule for
// the user this process runs as; a path that does not exist is skipped, as its folder is judged.
std::vector<UnsafePath> unsafe_paths(const std::vector<std::filesystem::path>& paths);

// The path as one word for a POSIX shell: as it is when nothing in it is special, else quoted.
std::string shell_quoted(const std::string& path);

}  // namespace orvane::platform
