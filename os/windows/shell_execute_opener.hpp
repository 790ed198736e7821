// The Windows system opener, with its one ShellExecuteExW call behind a seam
// so tests can check the exact structure it receives.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <memory>

#include "mistlane/os/opener.hpp"

namespace mistlane::os::detail {

using shell_execute_fn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// The longest address ShellExecuteExW hands over whole: it copies a URL
// into a buffer of INTERNET_MAX_URL_LENGTH (2,084 UTF-16 units with the
// NUL; Microsoft KB263909), so a longer one reaches the handler cut short.
// Such an address is refused before the call.
inline constexpr std::size_t max_handed_over_address = 2083;

std::unique_ptr<opener> make_shell_execute_opener(shell_execute_fn call);

}  // namespace mistlane::os::detail
