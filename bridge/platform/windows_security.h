#pragma once
// Windows' security identifiers and descriptors, for the Windows files of this folder only.

#include <windows.h>

#include <string>
#include <vector>

namespace orvane::platform::windows {

// The user this process runs as: its token's SID.
std::vector<unsigned char> current_user_sid();
// "S-1-5-21-...": a SID as text.
std::string sid_text(const void* sid);
// "MACHINE\al", or the SID's text when it names no account.
std::string account_name(const void* sid);
// UTF-16 to UTF-8, for names and error texts.
std::string narrow(const std::wstring& text);

// A security descriptor whose ACL grants the current user full control and nobody else
// anything, inheriting nothing from the folder: a new file's rights from its first moment.
class OwnerOnly {
  public:
    OwnerOnly();
    ~OwnerOnly();
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace orvane::platform::windows
