#include <cstdlib>

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

void prepare_engine_environment() {
    // Filled in below once the renderer's behaviour is established.
}

}  // namespace mistlane::shell::gtk
