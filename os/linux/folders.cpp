#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "../common/user_dirs.hpp"
#include "mistlane/os/os.hpp"
#include "stderr_writer.hpp"

namespace mistlane::os {
namespace {

// Folders the shell creates hold the browser profile (cookies, storage), so
// they are private to the user, as the XDG base directory rules ask.
constexpr mode_t folder_mode = 0700;

std::string describe_errno(int number) {
    char buffer[256];
    return std::string(detail::errno_text(number, buffer, sizeof buffer)) + " (os error " + std::to_string(number) +
           ")";
}

// File names on Linux are bytes: these variables are taken as they are, not
// through read_env's Unicode check, so a home folder whose name is not
// UTF-8 is still the home folder.
std::optional<std::string> absolute_path_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

result<std::string> home_dir() {
    if (auto home = absolute_path_from("HOME")) return *std::move(home);
    // No usable $HOME: fall back to the password database, as GLib does.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384u, '\0');
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return fail("the home folder is unknown: $HOME is not an absolute path and the user has no "
                "password database entry");
}

}  // namespace

result<std::string> local_data_dir() {
    if (auto xdg = absolute_path_from("XDG_DATA_HOME")) return *std::move(xdg);
    auto home = home_dir();
    if (!home) return unexpected{std::move(home).error()};
    return *home + "/.local/share";
}

result<std::string> local_cache_dir() {
    if (auto xdg = absolute_path_from("XDG_CACHE_HOME")) return *std::move(xdg);
    auto home = home_dir();
    if (!home) return unexpected{std::move(home).error()};
    return *home + "/.cache";
}

namespace {

int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path) == 0 ? 0 : errno; }

// Deletes `path` and what is in it, children first; a symbolic link is
// removed itself, never what it points to (FTW_PHYS).
result<void> remove_tree(const std::string& path) {
    errno = 0;
    const int rc = nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (rc == 0) return {};
    const int err = rc > 0 ? rc : errno;
    return fail("failed to remove folder " + path + ": " + describe_errno(err != 0 ? err : EIO));
}

}  // namespace

result<folder_move> move_folder_once(const std::string& from, const std::string& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) {
        if (errno == ENOENT) return folder_move::nothing_to_move;
        return fail("failed to look at folder " + from + ": " + describe_errno(errno));
    }
    if (lstat(to.c_str(), &st) != 0) {
        const auto slash = to.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            if (auto made = create_dirs(to.substr(0, slash)); !made) return unexpected{std::move(made).error()};
        }
        if (::rename(from.c_str(), to.c_str()) == 0) return folder_move::moved;
        // EXDEV (another file system) and the like: the copy is not worth
        // making for a cache; it goes, and its owner rebuilds it.
    }
    if (auto removed = remove_tree(from); !removed) return unexpected{std::move(removed).error()};
    return folder_move::removed;
}

result<std::string> download_dir() {
    auto home = home_dir();
    if (!home) return unexpected{std::move(home).error()};
    const std::string config = absolute_path_from("XDG_CONFIG_HOME").value_or(*home + "/.config");
    std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
    if (file) {
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (auto dir = detail::user_dir_from(text, "XDG_DOWNLOAD_DIR", *home)) return *dir;
    }
    return *home + "/Downloads";
}

result<void> create_dirs(const std::string& path) {
    if (path.empty()) return fail("cannot create a folder with an empty path");
    // Walk the path from the root, creating each missing component.
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;  // "//" in the path
        if (mkdir(prefix.c_str(), folder_mode) == 0) continue;
        const int err = errno;
        struct stat st {};
        // An existing folder is fine whatever mkdir said about it (EEXIST, or
        // EACCES/EROFS for a parent that the user may not write to).
        if (stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return fail("failed to create folder " + prefix + ": " + describe_errno(err == EEXIST ? ENOTDIR : err));
    }
    return {};
}

}  // namespace mistlane::os
