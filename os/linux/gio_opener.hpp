// The Linux system opener, with its launch call behind a seam so tests can
// see exactly what reaches it.
#pragma once

#include <memory>

#include "mistlane/os/opener.hpp"

namespace mistlane::os::detail {

// Hands a NUL-terminated address to the desktop's default handler.
using launch_uri_fn = result<void, open_error> (*)(const char* uri);

// The real launch: the default handler of the address's scheme, started with
// /dev/null as its stderr and not waited for ("no program is set up for
// <scheme>: addresses" when there is none); inside a Flatpak sandbox the
// desktop portal opens it instead. The variables set through
// set_own_environment_variable are left out of the handler's environment.
result<void, open_error> gio_launch_default_for_uri(const char* uri);

std::unique_ptr<opener> make_gio_opener(launch_uri_fn launch);

}  // namespace mistlane::os::detail
