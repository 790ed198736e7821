#include "win32_identity.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shobjidl.h>

#include "win32_text.hpp"

namespace mistlane::shell::win32 {

void set_app_user_model_id(std::string_view identifier) {
    // An AppUserModelID is at most 128 characters, without blanks.
    const std::wstring id = widen(identifier);
    if (id.empty() || id.size() > 128 || id.find(L' ') != std::wstring::npos) return;
    (void)SetCurrentProcessExplicitAppUserModelID(id.c_str());
}

}  // namespace mistlane::shell::win32
