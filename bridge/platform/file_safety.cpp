/*
 * Turns plain facts about a file's owner and rights into findings or a read verdict, each with the
 * command that remedies it, under POSIX modes or Windows access lists. The judge functions take
 * facts already gathered and do not touch the disk, so both sets of rules run on any system.
 * judge_path and judge_acl return an empty list when no rule is broken; judge_reads and
 * judge_acl_reads give a filled answer either way. Both ACL rules share one filter that names the
 * outsiders, and paths and names are quoted before they enter a command.
 */
#include "bridge/platform/file_safety.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::platform {

std::string UnsafePath::text() const {
    return path.string() + " " + problem + ": run " + command;
}

// Single quotes keep everything literal except the single quote itself, so each one closes the
// word, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty path becomes ''
// because it would otherwise vanish from the command.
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
    // 0022 is the write bit of the group and of others: 0664 leaves 0020 and is reported, 0644
    // leaves 0 and passes. The message keeps the 07777 bits, so a sticky folder shows as 1777.
    if ((facts.mode & 0022) != 0) {
        found.push_back({path,
                         fmt::format("can be changed by other users of this machine (mode {:04o})",
                                     facts.mode & 07777),
                         "chmod go-w " + quoted});
    }
    return found;
}

// Any group or other bit sets the flag: 0640 leaves 0040, 0600 leaves 0. The caller may pass a
// whole st_mode, so the text masks off the file type: 0100644 prints as "mode 0644".
ReadAccess judge_reads(const std::filesystem::path& path, unsigned mode) {
    return {(mode & 0077) != 0, fmt::format("mode {:04o}", mode & 0777), "chmod 600 on it",
            "chmod 600 " + shell_quoted(path.string())};
}

namespace {

// Access-mask bits (winnt.h's values, so the rule builds and is tested everywhere).
constexpr std::uint32_t kReadData = 0x0001;  // FILE_READ_DATA, FILE_LIST_DIRECTORY
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericRead = 0x80000000;
// Writing, appending, adding files or folders, deleting it or what is inside, changing its
// extended attributes, attributes, rights or owner: any of them hands the file over.
constexpr std::uint32_t kChanges = 0x0002 | 0x0004 | 0x0010 | 0x0040 | 0x0100 | 0x00010000 |
                                   0x00040000 | 0x00080000 | kGenericAll | kGenericWrite;
// The generic bits are tested too, since a mask of 0x80000000 alone has no 0x0001 bit and yet
// grants reading.
constexpr std::uint32_t kReads = kReadData | kGenericRead | kGenericAll;

// Compared as SIDs because the names of these accounts change with the system's language.
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";

bool trusted(const std::string& sid, const WindowsUser& user) {
    return sid == user.sid || sid == kSystem || sid == kAdministrators;
}

// The names of those besides `user` whom the ACL grants any of `rights`, each once.
std::vector<std::string> others_granted(const AclFacts& facts, const WindowsUser& user,
                                        std::uint32_t rights) {
    std::vector<std::string> names;
    for (const auto& entry : facts.entries) {
        // Deny entries are passed over, not subtracted, so an allowed right counts even if a deny
        // entry would block it. A read-only mask of 0x00120089 shares no bit with kChanges but
        // shares 0x0001 with kReads.
        if (!entry.allows || entry.inheritOnly || (entry.rights & rights) == 0) continue;
        if (trusted(entry.sid, user)) continue;
        // An account without a resolved name is shown by its SID; duplicates are dropped by the
        // shown text, so a group with two matching entries is listed once.
        const std::string& name = entry.name.empty() ? entry.sid : entry.name;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Leaves the user alone in the ACL: the inherited entries go, the user's own is full control.
std::string icacls_owner_only(const std::filesystem::path& path, const WindowsUser& user) {
    return "icacls " + cmd_quoted(path.string()) + " /inheritance:r /grant:r " +
           cmd_quoted(user.name + ":F");
}

}  // namespace

// Backslash and colon are not special here, so MACHINE\al:F stays bare while C:\My Files gets
// quotes.
std::string cmd_quoted(const std::string& text) {
    if (!text.empty() && text.find_first_of(" \t&|<>^()%!,;=\"") == std::string::npos) return text;
    return "\"" + text + "\"";
}

std::vector<UnsafePath> judge_acl(const std::filesystem::path& path, const AclFacts& facts,
                                  const WindowsUser& user) {
    std::vector<UnsafePath> found;
    const std::string quoted = cmd_quoted(path.string());
    if (!trusted(facts.ownerSid, user)) {
        // Its owner can change its rights and content whatever the ACL says now.
        found.push_back({path,
                         fmt::format("belongs to another user ({})",
                                     facts.ownerName.empty() ? facts.ownerSid : facts.ownerName),
                         "takeown /f " + quoted + " (as an administrator)"});
    }
    // Tested before the entries: a missing ACL also has an empty entry list, which others_granted
    // would read as nobody having rights. An ACL that is present but empty does grant nobody.
    if (!facts.hasAcl) {
        found.push_back({path, "has no access list: every user of this machine can change it",
                         icacls_owner_only(path, user)});
    } else if (const auto writers = others_granted(facts, user, kChanges); !writers.empty()) {
        found.push_back({path,
                         fmt::format("can be changed by other users of this machine (the ACL "
                                     "lets {} write)",
                                     joined(writers)),
                         icacls_owner_only(path, user)});
    }
    return found;
}

ReadAccess judge_acl_reads(const std::filesystem::path& path, const AclFacts& facts,
                           const WindowsUser& user) {
    ReadAccess access;
    // Filled in before the verdict, so the command is there even when no other user can read.
    access.command = icacls_owner_only(path, user);
    access.remedy = access.command;
    if (!facts.hasAcl) {
        access.othersCanRead = true;
        access.facts = "no access list";
    } else if (const auto readers = others_granted(facts, user, kReads); !readers.empty()) {
        access.othersCanRead = true;
        access.facts = "the ACL lets " + joined(readers) + " read";
    } else {
        access.facts = "the ACL grants no other user";
    }
    return access;
}

}  // namespace orvane::platform
