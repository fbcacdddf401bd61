#pragma once
// Where this user's things are, in each system's terms.

#include <filesystem>

namespace orvane::platform {

// The user's home (profile) folder: $HOME, else the password database's entry (POSIX);
// %USERPROFILE% (Windows); else the working directory.
std::filesystem::path home_directory();

// The folder that holds each program's settings folder: ~/.config (POSIX); %APPDATA%, else the
// profile folder (Windows).
std::filesystem::path settings_base();

// This program's own file (/proc/self/exe; GetModuleFileNameW); empty when it cannot be told.
std::filesystem::path program_path();

}  // namespace orvane::platform
