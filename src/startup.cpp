#include "startup.hpp"

#include <optional>
#include <utility>

#include "mistlane/content/embedded.hpp"
#include "mistlane/manifest/manifest.hpp"
#include "mistlane/os/os.hpp"
#include "setup.hpp"

namespace mistlane::shell {

void compose(builder& shell, start_address start, std::unique_ptr<os::opener> opener, shell_services services) {
    shell.register_opener(std::move(opener));
    shell.setup(make_setup_hook(std::move(start), std::move(services)));
}

void run_desktop_shell() {
    os::claim_standard_streams();
    start_address start = resolve_start_address_from_environment();

    builder shell = builder::create_default();
    compose(shell, std::move(start), os::make_system_opener(), default_services());

    // The manifest is one deeply nested construction; it gets a big stack
    // of its own whatever the first thread's stack is.
    std::optional<manifest::manifest> app_manifest;
    auto made = os::run_on_thread_and_wait(os::big_stack_bytes, "manifest", [&app_manifest] {
        app_manifest.emplace(manifest::create_manifest(content::embedded_table(), content::default_window_icon(),
                                                       content::window_icon_set()));
    });
    if (!made) os::fatal("unable to create thread with 8MiB stack", made.error().description);

    if (auto ran = shell.build_and_run(*std::move(app_manifest)); !ran)
        os::fatal("error while running the Mistlane desktop shell", ran.error().description);
}

}  // namespace mistlane::shell
