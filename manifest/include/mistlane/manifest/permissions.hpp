// Permission catalogue, grant table and the access check's settings.
#pragma once

#include <memory>

#include "mistlane/manifest/manifest.hpp"

namespace mistlane::manifest {

// Defined in full by the permissions code; the manifest only holds it.
struct permission_data;

std::shared_ptr<const permission_data> make_permission_data();

}  // namespace mistlane::manifest
