// The Windows system opener, with its one ShellExecuteExW call behind a seam
// so tests can check the exact structure it receives.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "mistlane/os/opener.hpp"

namespace mistlane::os::detail {

using shell_execute_fn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

std::unique_ptr<opener> make_shell_execute_opener(shell_execute_fn call);

}  // namespace mistlane::os::detail
