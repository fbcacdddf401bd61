#include "bridge/platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvane::platform {
namespace fs = std::filesystem;
namespace {

// Enough for a name taken by chance or planted by someone to be a matter of retrying, without
// looping for ever on a folder that refuses every name.
constexpr int kTries = 64;

}  // namespace

namespace detail {

std::string random_temp_name(const fs::path& target) {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // random_device reads the kernel's generator: a name nobody else can guess in advance.
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name = "." + target.filename().string() + ".tmp-";
    for (int i = 0; i < 12; ++i) name += kAlphabet[pick(device)];
    return name;
}

#if defined(_WIN32)

[[noreturn]] void throw_last_error(const std::string& what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

void replace_file_atomically(const fs::path& path, std::string_view text, const TempNames& names) {
    // Files under the profile are private to the user by its access rules.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kTries && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir / fs::path(names(path));
        // CREATE_NEW fails on any existing name, a link's included.
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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

#else

[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void replace_file_atomically(const fs::path& path, std::string_view text, const TempNames& names) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTries && fd < 0; ++attempt) {
        temp = dir / names(path);
        // O_EXCL refuses any existing name, a dangling link's too; O_NOFOLLOW says so twice.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) throw_errno(errno, "cannot create " + temp.string());
    }
    if (fd < 0) throw_errno(EEXIST, "cannot create a file beside " + path.string());
    auto fail = [&](const std::string& what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw_errno(error, what);
    };
    // Created 0600, but a umask may only take bits away: make it exactly so.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) fail("cannot restrict " + temp.string());
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) fail("cannot write " + temp.string());
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail("cannot flush " + temp.string());
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw_errno(error, "cannot close " + temp.string());
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw_errno(error, "cannot replace " + path.string());
    }
    // The rename itself is durable only once the folder is flushed; a failure here loses
    // nothing that the next save would not write again.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

#endif

}  // namespace detail

void replace_file_atomically(const fs::path& path, std::string_view text) {
    detail::replace_file_atomically(path, text, &detail::random_temp_name);
}

}  // namespace orvane::platform
