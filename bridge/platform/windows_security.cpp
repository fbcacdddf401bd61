/*
 * Wraps the Windows security calls that the file checks and the atomic save need: the current
 * user's SID, its text and account name, and security attributes that admit that user alone. SIDs
 * travel as raw bytes and become UTF-8 text on the way out. Failing to get the user or build the
 * attributes throws, while a failed text conversion gives an empty string.
 */
#include "bridge/platform/windows_security.h"

#include <sddl.h>

#include <system_error>

namespace orvane::platform::windows {

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call only measures. With an explicit length no terminating null is counted, so
    // size is exactly the bytes of the result.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::vector<unsigned char> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot read this process's user");
    }
    DWORD size = 0;
    // Called without a buffer to learn the size; its failure is expected, and the second call
    // decides.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool ok = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    // Saved before CloseHandle, which could replace the last error.
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!ok) {
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot read this process's user");
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    // The SID pointer leads into buffer, which ends with this function, so the SID's own bytes are
    // copied out.
    const DWORD length = GetLengthSid(user->User.Sid);
    const auto* bytes = static_cast<const unsigned char*>(user->User.Sid);
    return {bytes, bytes + length};
}

std::string sid_text(const void* sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(const_cast<PSID>(sid), &text)) return {};
    std::string out = narrow(text);
    LocalFree(text);
    return out;
}

std::string account_name(const void* sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, const_cast<PSID>(sid), name, &nameSize, domain, &domainSize,
                           &use)) {
        // An account that cannot be resolved, such as a deleted one, is shown by its SID.
        return sid_text(sid);
    }
    const std::string user = narrow(name);
    return domainSize > 0 && domain[0] ? narrow(domain) + "\\" + user : user;
}

OwnerOnly::OwnerOnly() {
    // "P": protected, nothing inherited; one entry: full access (FA) for the user.
    const std::vector<unsigned char> sid = current_user_sid();
    const std::string sddl = "D:P(A;;FA;;;" + sid_text(sid.data()) + ")";
    // Widening char by char is enough because the SDDL string, SID text included, is plain ASCII.
    const std::wstring wide(sddl.begin(), sddl.end());
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot make an owner-only access list");
    }
    attributes_.nLength = sizeof attributes_;
    // The attributes only point to the descriptor, so this object must outlive each call that is
    // given them.
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

OwnerOnly::~OwnerOnly() {
    if (descriptor_) LocalFree(descriptor_);
}

}  // namespace orvane::platform::windows
