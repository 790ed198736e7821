// Profile files on Windows: CreateFileW without following reparse points,
// the handle's type and size checked before reading, CREATE_NEW for the
// temporary file, FlushFileBuffers, MoveFileExW, LockFileEx.
#include <windows.h>

#include <string>

#include "mistlane/os/files.hpp"
#include "win_text.hpp"

namespace mistlane::os {

namespace detail {
std::string random_suffix();
}

namespace {

class handle_holder {
public:
    explicit handle_holder(HANDLE h) : m_h(h) {}
    handle_holder(const handle_holder&) = delete;
    handle_holder& operator=(const handle_holder&) = delete;
    ~handle_holder() {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE m_h;
};

std::string last_error() { return detail::describe_os_error(GetLastError()); }

// A reparse point (a symbolic link, a junction) at the name is opened
// itself, not followed, so that it can be refused.
bool is_plain_file(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) return false;
    return GetFileType(h) == FILE_TYPE_DISK;
}

}  // namespace

small_file read_small_file(const std::string& path, std::size_t max_bytes) {
    handle_holder h(CreateFileW(detail::widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return file_missing{};
        return file_unfit{"cannot open it: " + detail::describe_os_error(code)};
    }
    if (!is_plain_file(h.get())) return file_unfit{"it is not a regular file"};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return file_unfit{"cannot look at it: " + last_error()};
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        return file_unfit{"it is larger than " + std::to_string(max_bytes) + " bytes"};
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(h.get(), bytes.data() + have, static_cast<DWORD>(bytes.size() - have), &n, nullptr)) {
            return file_unfit{"cannot read it: " + last_error()};
        }
        if (n == 0) break;
        have += n;
    }
    char extra = 0;
    DWORD more = 0;
    if (have == bytes.size() && ReadFile(h.get(), &extra, 1, &more, nullptr) && more != 0) {
        return file_unfit{"it grew while it was read"};
    }
    bytes.resize(have);
    return file_bytes{std::move(bytes)};
}

result<void> replace_file(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".new-" + detail::random_suffix();
    const std::wstring wide_temporary = detail::widen(temporary);
    // CREATE_NEW fails on anything already there, a link included.
    handle_holder h(
        CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return fail("cannot create " + temporary + ": " + last_error());
    auto give_up = [&](std::string what) {
        const std::string why = last_error();
        CloseHandle(h.release());
        DeleteFileW(wide_temporary.c_str());
        return fail(what + ": " + why);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(h.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) {
            return give_up("cannot write " + temporary);
        }
        done += n;
    }
    if (!FlushFileBuffers(h.get())) return give_up("cannot write " + temporary + " to the disk");
    CloseHandle(h.release());
    if (!MoveFileExW(wide_temporary.c_str(), detail::widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string why = last_error();
        DeleteFileW(wide_temporary.c_str());
        return fail("cannot replace " + path + ": " + why);
    }
    return {};
}

result<void> rename_file(const std::string& from, const std::string& to) {
    if (!MoveFileExW(detail::widen(from).c_str(), detail::widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return fail("cannot rename " + from + ": " + last_error());
    }
    return {};
}

result<bool> rename_file_unless_taken(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` is an error, never
    // replaced.
    if (MoveFileExW(detail::widen(from).c_str(), detail::widen(to).c_str(), 0)) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
    SetLastError(code);
    return fail("cannot rename " + from + ": " + last_error());
}

result<file_lock> file_lock::take(const std::string& path) {
    handle_holder h(CreateFileW(detail::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return fail("cannot open the lock " + path + ": " + last_error());
    if (!is_plain_file(h.get())) return fail("the lock " + path + " is not a regular file");
    OVERLAPPED at{};
    if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        return fail("cannot lock " + path + ": " + last_error());
    }
    return file_lock(reinterpret_cast<std::intptr_t>(h.release()));
}

void file_lock::release() noexcept {
    if (m_handle == invalid) return;
    // Closing the handle releases the lock.
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = invalid;
}

}  // namespace mistlane::os
