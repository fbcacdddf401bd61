// The atomic save on Windows: an exclusive owner-only file, flushed, moved over the old one with
// MoveFileExW (replace, write-through: the move is on disk when the call returns).
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "bridge/platform/atomic_file.h"
#include "bridge/platform/atomic_file_tries.h"
#include "bridge/platform/windows_security.h"

namespace orvane::platform::detail {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_last_error(const std::string& what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

void replace_file_atomically(const fs::path& path, std::string_view text, const TempNames& names) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    // The user's alone from the moment it exists, whatever the folder would hand down; the
    // rename keeps it so.
    windows::OwnerOnly owner_only;
    for (int attempt = 0; attempt < kTempNameTries && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir / fs::path(names(path));
        // CREATE_NEW fails on any existing name, a link's included.
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, owner_only.attributes(), CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            throw_last_error("cannot create " + temp.string());
        }
    }
    if (file == INVALID_HANDLE_VALUE)
        throw_last_error("cannot create a file beside " + path.string());
    auto fail = [&](const std::string& what) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        DeleteFileW(temp.c_str());
        throw std::system_error(static_cast<int>(error), std::system_category(), what);
    };
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        if (!WriteFile(file, text.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            fail("cannot write " + temp.string());
        }
        done += wrote;
    }
    if (!FlushFileBuffers(file)) fail("cannot flush " + temp.string());
    CloseHandle(file);
    if (!MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot replace " + path.string());
    }
}

}  // namespace orvane::platform::detail
