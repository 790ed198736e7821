#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "mistlane/os/os.hpp"
#include "win_text.hpp"

namespace mistlane::os {
namespace {

result<std::string> known_folder(REFKNOWNFOLDERID id, DWORD flags) {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, flags, nullptr, &path);
    if (FAILED(hr)) {
        if (path != nullptr) CoTaskMemFree(path);
        return fail(detail::describe_os_error(static_cast<std::uint32_t>(hr)));
    }
    std::string text = detail::narrow(path);
    CoTaskMemFree(path);
    return text;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Length of the part of `path` that is never created: "C:\", "\\server\share\",
// "\\?\C:\", or a leading separator.
std::size_t root_length(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && is_separator(path[2]) ? 3 : 2;
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        const std::size_t drive = 4;
        if (path.size() >= drive + 2 && path[drive + 1] == L':') return drive + 3;
        return drive;
    }
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // \\server\share\ : skip two components.
        std::size_t i = 2;
        for (int component = 0; component < 2 && i < path.size(); ++component) {
            while (i < path.size() && !is_separator(path[i])) ++i;
            if (i < path.size()) ++i;
        }
        return i;
    }
    return !path.empty() && is_separator(path[0]) ? 1 : 0;
}

bool is_directory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

result<std::string> local_data_dir() { return known_folder(FOLDERID_LocalAppData, 0); }

// The user may have deleted the Downloads folder; its path is still the
// answer (whoever saves there creates it), and asking creates nothing.
result<std::string> download_dir() { return known_folder(FOLDERID_Downloads, KF_FLAG_DONT_VERIFY); }

result<void> create_dirs(const std::string& path) {
    if (path.empty()) return fail("cannot create a folder with an empty path");
    const std::wstring wide = detail::widen(path);
    std::size_t i = root_length(wide);
    while (i <= wide.size()) {
        while (i < wide.size() && !is_separator(wide[i])) ++i;
        const std::wstring prefix = wide.substr(0, i);
        ++i;
        if (prefix.empty() || is_separator(prefix.back())) continue;
        if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
        const DWORD err = GetLastError();
        if (is_directory(prefix)) continue;
        return fail("failed to create folder " + detail::narrow(prefix) + ": " +
                    detail::describe_os_error(err == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : err));
    }
    return {};
}

}  // namespace mistlane::os
