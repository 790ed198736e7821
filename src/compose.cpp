// Kept apart from the start-up routine, which names the platform's back end,
// so that tests compose the window shell over another one.
#include <utility>

#include "setup.hpp"
#include "startup.hpp"

namespace mistlane::shell {

void compose(builder& shell, start_address start, std::unique_ptr<os::opener> opener, shell_services services) {
    shell.register_opener(std::move(opener));
    shell.setup(make_setup_hook(std::move(start), std::move(services)));
}

}  // namespace mistlane::shell
