#pragma once
// Replacing a file whole: the one place every save goes through (the state file, the command
// log, the desktop app's bridge.json), and the one place a platform's way of doing it lives.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::platform {

// Writes `text` to a new file beside `path`, flushes it to disk and renames it over `path`, so a
// reader sees the old file or the new one, never a part of either. The new file is its owner's
// alone (mode 0600; on Windows an access list naming only the user) from the moment it exists.
// Its name is random and it is created exclusively, never through a link: a file or link planted
// beside `path` by someone else is neither followed nor overwritten. Throws std::system_error
// naming the step and the path; `path` is then left as it was and no temporary file stays behind.
void replace_file_atomically(const std::filesystem::path& path, std::string_view text);

namespace detail {
// The temporary file's name for each try (a file name, no folder). Tests give their own to plant
// something at the names the save will try.
using TempNames = std::function<std::string(const std::filesystem::path& target)>;
void replace_file_atomically(const std::filesystem::path& path, std::string_view text,
                             const TempNames& names);
// ".bridge.json.tmp-" and twelve random letters and digits.
std::string random_temp_name(const std::filesystem::path& target);
}  // namespace detail

}  // namespace orvane::platform
