// Reading a file's owner and access list on Windows; the rules are in file_safety.cpp.
#include <windows.h>
// after windows.h
#include <aclapi.h>

#include "bridge/platform/file_safety.h"
#include "bridge/platform/windows_security.h"

namespace orvane::platform {
namespace {

WindowsUser this_user() {
    // Held in a local because both calls below read the SID through a pointer into this buffer.
    const std::vector<unsigned char> sid = windows::current_user_sid();
    return {windows::sid_text(sid.data()), windows::account_name(sid.data())};
}

// The owner and the ACL as the system applies them; nullopt when the path cannot be read.
std::optional<AclFacts> acl_facts(const std::filesystem::path& path) {
    // owner and dacl will point into descriptor, the one block the system allocates. Everything
    // needed is copied into facts as text before LocalFree releases it, and neither pointer may be
    // used after that.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    AclFacts facts;
    if (owner) {
        facts.ownerSid = windows::sid_text(owner);
        facts.ownerName = windows::account_name(owner);
    }
    // A null DACL and one with no entries both leave facts.entries empty but mean opposites, full
    // access and none, so the difference is recorded here.
    facts.hasAcl = dacl != nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        // Allow and deny entries share their layout up to the SID.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
            continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        // The SID has a variable length and begins in place at SidStart, so the field's address is
        // taken, not its value.
        const void* sid = &ace->SidStart;
        facts.entries.push_back({windows::sid_text(sid), windows::account_name(sid), ace->Mask,
                                 header->AceType == ACCESS_ALLOWED_ACE_TYPE,
                                 (header->AceFlags & INHERIT_ONLY_ACE) != 0});
    }
    LocalFree(descriptor);
    return facts;
}

}  // namespace

std::optional<ReadAccess> read_access(const std::filesystem::path& path) {
    const auto facts = acl_facts(path);
    if (!facts) return std::nullopt;
    // The user is looked up only once the facts are in hand; that lookup throws std::system_error
    // if the process token cannot be read.
    return judge_acl_reads(path, *facts, this_user());
}

std::vector<UnsafePath> unsafe_paths(const std::vector<std::filesystem::path>& paths) {
    // Looked up once for the whole list, before any path is judged.
    const WindowsUser user = this_user();
    std::vector<UnsafePath> found;
    for (const auto& path : paths) {
        std::error_code ec;
        // The error_code form keeps a failed check from throwing; the path is then skipped.
        if (!std::filesystem::exists(path, ec)) continue;
        const auto facts = acl_facts(path);
        if (!facts) continue;
        for (auto& unsafe : judge_acl(path, *facts, user)) found.push_back(std::move(unsafe));
    }
    return found;
}

}  // namespace orvane::platform
