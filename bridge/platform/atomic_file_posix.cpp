// The atomic save on POSIX systems: an exclusive 0600 file, fsync, rename, fsync of the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "bridge/platform/atomic_file.h"
#include "bridge/platform/atomic_file_tries.h"

namespace orvane::platform::detail {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

void replace_file_atomically(const fs::path& path, std::string_view text, const TempNames& names) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempNameTries && fd < 0; ++attempt) {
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

}  // namespace orvane::platform::detail
