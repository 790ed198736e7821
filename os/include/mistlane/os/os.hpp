// Process-level services, one implementation per OS (os/linux, os/windows).
// The shell's own logic sees only this header.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "mistlane/result.hpp"

namespace mistlane::os {

// ---- Environment -------------------------------------------------------
struct env_not_set {};
struct env_not_unicode {};
struct env_text {
    std::string utf8;  // possibly empty
};
using env_value = std::variant<env_not_set, env_not_unicode, env_text>;

// Linux: the bytes must be valid UTF-8 (no overlongs, no encoded
// surrogates). Windows: read as UTF-16; an unpaired surrogate is not Unicode.
env_value read_env(std::string_view name);

// ---- Diagnostics ------------------------------------------------------
// The tag every line starts with.
inline constexpr std::string_view diag_tag = "[mistlane-desktop] ";

// Writes diag_tag + text + "\n" to the standard error stream as one write
// under one lock. Dropped silently when there is no stream, the pipe is
// closed or the device is full; never stops the process.
// Lines carry what pages choose, so two limits apply (os/common/diag_limit.hpp):
// each address in the text is cut to 1,024 bytes with a marker, and a line
// written more than 5 times within 10 s is dropped from the sixth copy on;
// a later line says how many copies were dropped.
void diag(std::string_view text) noexcept;
// Writes the "dropped <n> repeats" lines still owed; called as the process ends.
void diag_flush() noexcept;

// Call first thing in the process. On Linux, puts /dev/null on each of the
// standard descriptors 0, 1 and 2 that the process was started without, so
// that no file or socket opened later (the display connection) gets such a
// number and receives diagnostic lines meant for a stream that is not there.
// Windows has nothing to do here.
void claim_standard_streams() noexcept;

// ---- Fatal path -------------------------------------------------------
// Writes "<message>: <description>\n" to stderr (when there is one) and
// ends the process at once through the OS fail-fast service (Windows:
// __fastfail(7); Linux: abort()). No exit handlers run.
[[noreturn]] void fatal(std::string_view message, std::string_view description) noexcept;
// Same, with the message alone (used by the out-of-memory path).
[[noreturn]] void fatal_message(std::string_view message) noexcept;

// ---- Threads ----------------------------------------------------------
inline constexpr std::size_t big_stack_bytes = 8u * 1024u * 1024u;

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it
// to finish. Failure to create the thread is reported, not fatal; the caller
// decides.
result<void> run_on_thread_and_wait(std::size_t stack_bytes, const char* name, std::function<void()> work);

// Starts a detached thread with an ordinary stack; nobody waits for it.
result<void> spawn_detached(const char* name, std::function<void()> work);

// ---- Known folders ----------------------------------------------------
// Linux: $XDG_DATA_HOME or ~/.local/share. Windows: FOLDERID_LocalAppData.
result<std::string> local_data_dir();
// What joins the parts of a native path.
#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif
// Linux: the XDG download directory. Windows: FOLDERID_Downloads.
result<std::string> download_dir();
// Creates the folder with every missing parent; the error carries the file
// system's description.
result<void> create_dirs(const std::string& path);

#ifndef _WIN32
// $XDG_CACHE_HOME (when absolute) or ~/.cache: where the desktop's cleaners
// and backup tools expect a program's caches.
result<std::string> local_cache_dir();

// What became of an old folder that moved_folder was asked to move.
enum class folder_move {
    nothing_to_move,  // `from` does not exist
    moved,            // `from` is now `to`
    removed,          // `to` already existed, or `from` could not be renamed
                      // (another file system): `from` was deleted
};

// Moves the folder `from` to `to` once: renamed when `to` does not exist yet
// (its parents are created), else, or when the rename fails, `from` is
// deleted, without following symbolic links in it. For caches, whose owner
// rebuilds what is lost. When the parents of `to` cannot be made, nothing
// changes. The error names what could not be done.
result<folder_move> move_folder_once(const std::string& from, const std::string& to);
#endif

}  // namespace mistlane::os
