#include "setup.hpp"

#include <memory>
#include <string>
#include <utility>

#include "appearance.hpp"
#include "marker_script.hpp"
#include "navigation_watch.hpp"
#include "new_window_handler.hpp"
#include "splash_handoff.hpp"

namespace mistlane::shell {

window_settings splash_window_settings() {
    window_settings s;
    s.label = std::string(splash_label);
    s.content = local_content{"index.html"};
    s.title = std::string(product_title);
    s.inner_size = {420, 300};
    s.min_inner_size = std::nullopt;
    s.centred = true;
    s.resizable = false;
    s.decorations = false;
    s.transparent = true;
    s.visible = true;
    // One "Mistlane" in the taskbar and the window switcher: main's, once
    // it is revealed.
    s.listed_in_taskbar = false;
    return s;
}

namespace {

window_settings main_window_settings(const start_address& start, const app_handle& app, std::string marker,
                                     const shell_services& services) {
    window_settings s;
    s.label = std::string(main_label);
    s.content = start.address;
    s.title = std::string(product_title);
    s.inner_size = {1440, 900};
    s.min_inner_size = logical_size{1024, 700};
    s.centred = true;
    s.resizable = true;
    s.decorations = true;
    s.transparent = false;
    s.visible = false;  // Revealed by the splash hand-off.
    s.init_scripts.push_back(init_script{std::move(marker), true});
    s.on_navigation = navigation_watch(start.host, services.debug_enabled, services.diag);
    s.on_new_window = new_window_handler(app, services.diag);
    s.on_page_load = reveal_on_finished_load;
    return s;
}

result<void> set_up(app_handle& app, const start_address& start, const shell_services& services) {
    if (auto splash = app.build_window(splash_window_settings()); !splash) return unexpected<error>{splash.error()};

    std::string marker = compose_marker_script(app.package_version());
    if (auto main = app.build_window(main_window_settings(start, app, std::move(marker), services)); !main)
        return unexpected<error>{main.error()};

    // Found again by its label, like every later step.
    if (auto main = app.get_window(main_label)) {
        const rgba colour = background_for(main->current_theme());
        if (auto applied = apply_colour(*main, colour); !applied)
            services.diag(std::string("could not set the window background: ").append(applied.error().description));
        main->on_window_event(make_appearance_listener(*main, services.diag));
    }

    start_reveal_fallback(app, services);
    return {};
}

}  // namespace

setup_hook make_setup_hook(start_address start, shell_services services) {
    // Shared so that the hook stays copyable without copying its state.
    auto state = std::make_shared<std::pair<start_address, shell_services>>(std::move(start), std::move(services));
    return [state](app_handle& app) -> result<void> { return set_up(app, state->first, state->second); };
}

}  // namespace mistlane::shell
