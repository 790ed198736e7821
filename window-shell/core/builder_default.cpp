// Kept apart from the rest of the core so that programs and tests that bring
// their own back end do not need the platform's one at link time.
#include "mistlane/shell/backend.hpp"
#include "mistlane/shell/window_shell.hpp"

namespace mistlane::shell {

builder builder::create_default() { return builder(make_platform_backend()); }

}  // namespace mistlane::shell
