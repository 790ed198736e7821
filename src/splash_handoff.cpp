#include "splash_handoff.hpp"

#include <utility>

namespace mistlane::shell {

void reveal(const app_handle& app) {
    if (auto main = app.get_window(main_label)) {
        (void)main->show();
        (void)main->focus();
    }
    if (auto splash = app.get_window(splash_label)) (void)splash->close();
}

void reveal_on_finished_load(window& w, const page_load_event& event) {
    if (event.kind != page_load_kind::finished) return;
    reveal(w.app());
}

void start_reveal_fallback(app_handle app, const shell_services& services) {
    auto spawned = services.spawn_detached("reveal fallback",
                                           [app = std::move(app), sleep = services.fallback_sleep]() mutable {
                                               sleep();
                                               // Fails only when the loop has ended; then there is nothing to reveal.
                                               (void)app.run_on_event_loop([app] { reveal(app); });
                                           });
    if (!spawned) services.fatal("failed to spawn thread", spawned.error().description);
}

}  // namespace mistlane::shell
