#include "bridge/platform/atomic_file.h"

#include <random>

namespace orvane::platform {
namespace fs = std::filesystem;

namespace detail {

std::string random_temp_name(const fs::path& target) {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // random_device reads the system's generator: a name nobody else can guess in advance.
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name = "." + target.filename().string() + ".tmp-";
    for (int i = 0; i < 12; ++i) name += kAlphabet[pick(device)];
    return name;
}

}  // namespace detail

void replace_file_atomically(const fs::path& path, std::string_view text) {
    detail::replace_file_atomically(path, text, &detail::random_temp_name);
}

}  // namespace orvane::platform
