#include "app/settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "bridge/platform/atomic_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvane::app {
namespace fs = std::filesystem;
namespace {

fs::path home_directory() {
#if defined(_WIN32)
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
#else
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
#endif
    std::error_code ec;
    return fs::current_path(ec);
}

fs::path settings_base() {
#if defined(__APPLE__)
    return home_directory() / "Library" / "Application Support";
#elif defined(_WIN32)
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) return appdata;
    return home_directory();
#else
    return home_directory() / ".config";
#endif
}

}  // namespace

fs::path settings_folder() {
    return settings_base() / SETTINGS_FOLDER_NAME;
}

fs::path config_dir() {
    const fs::path dir = settings_folder();
    std::error_code ec;
    fs::create_directories(dir, ec);
#if !defined(_WIN32)
    // The folder holds the token, the account id and the trading activity: its owner's alone,
    // also when an earlier version made it open to others.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
#endif
    return dir;
}

AppSettings AppSettings::in_folder(const fs::path& folder, std::string prod_api,
                                   std::string staging_api) {
    return AppSettings{std::move(prod_api), std::move(staging_api), folder / "bridge.json",
                       folder / "bridge.log"};
}

nlohmann::json read_settings_object(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return nlohmann::json::object();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

std::string settings_text(const std::string& api_base, const std::string& token) {
    nlohmann::ordered_json doc;
    doc["apiBase"] = api_base;
    doc["token"] = token;
    doc["host"] = "127.0.0.1";
    doc["port"] = 0;
    doc["clientId"] = 17;
    // Invalid UTF-8 becomes U+FFFD rather than failing the write.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void write_private_file_atomically(const fs::path& path, const std::string& text) {
    platform::replace_file_atomically(path, text);
}

}  // namespace orvane::app
