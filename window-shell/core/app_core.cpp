#include "app_core.hpp"

#include <type_traits>
#include <variant>

#include "mistlane/os/os.hpp"
#include "mistlane/shell/bridge.hpp"
#include "mistlane/shell/local_content.hpp"
#include "mistlane/shell/origin.hpp"
#include "mistlane/shell/outside_navigation.hpp"
#include "mistlane/url/url.hpp"

namespace mistlane::shell::detail {
namespace {

constexpr std::string_view loop_gone = "the event loop is gone";
constexpr std::string_view window_gone = "the window is gone";

// The answer to a request posted to the loop. When the task is dropped
// without running (the loop ended first), the waiting thread still gets an
// answer instead of a broken promise.
template <class T>
struct pending_call {
    std::promise<result<T>> promise;
    bool done = false;

    void set(result<T> r) {
        done = true;
        promise.set_value(std::move(r));
    }
    pending_call() = default;
    pending_call(const pending_call&) = delete;
    pending_call& operator=(const pending_call&) = delete;
    ~pending_call() {
        if (!done) promise.set_value(result<T>(fail(std::string(loop_gone))));
    }
};

// Completes a new-window request exactly once: with the hook's answer, or
// with deny when the deferred task never runs.
class new_window_completion {
public:
    explicit new_window_completion(std::function<void(new_window_response)> complete)
        : m_complete(std::move(complete)) {}
    new_window_completion(const new_window_completion&) = delete;
    new_window_completion& operator=(const new_window_completion&) = delete;
    ~new_window_completion() { answer(new_window_response::deny); }

    void answer(new_window_response response) {
        if (!m_complete) return;
        auto complete = std::move(m_complete);
        m_complete = nullptr;
        complete(response);
    }

private:
    std::function<void(new_window_response)> m_complete;
};

// The web views' profile folder, the same for the back end and the page
// bridge's "app-local-data" folder: the per-user data folder and the
// manifest identifier.
result<std::string> profile_folder(std::string_view identifier) {
    return os::local_data_dir().transform([identifier](std::string folder) {
        folder += os::path_separator;
        folder += identifier;
        return folder;
    });
}

}  // namespace

app_core::app_core(std::unique_ptr<backend> native, std::unique_ptr<os::opener> opener, manifest::manifest m,
                   fatal_handler fatal)
    : m_manifest(std::move(m)),
      m_profile_dir(profile_folder(m_manifest.identifier)),
      m_opener(std::move(opener)),
      m_fatal(std::move(fatal)),
      m_backend(std::move(native)) {}

app_core::~app_core() = default;

template <class T>
result<T> app_core::on_loop(std::function<result<T>()> work) {
    {
        std::lock_guard lock(m_mutex);
        if (m_loop_gone) return fail(std::string(loop_gone));
    }
    if (m_backend->is_loop_thread()) return work();
    auto call = std::make_shared<pending_call<T>>();
    auto answer = call->promise.get_future();
    if (!m_backend->post([call, work = std::move(work)] { call->set(work()); })) return fail(std::string(loop_gone));
    call.reset();
    return answer.get();
}

std::shared_ptr<app_core::window_entry> app_core::find(window_id id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : it->second;
}

// ---- Running ------------------------------------------------------------

result<void> app_core::run(setup_hook setup) {
    if (auto ready = m_backend->init(m_manifest, m_profile_dir, *this); !ready) return ready;
    // The same origin for every window; its scheme is one the web views
    // show besides the engine's own.
    const std::string origin = m_backend->local_origin(false);
    m_local_scheme = origin.substr(0, origin.find(':'));

    std::optional<error> setup_failure;
    bool called = false;
    auto ran = m_backend->run([this, &setup, &setup_failure, &called] {
        if (called) return;
        called = true;
        // The hook owns what it captured; it is released as soon as it has run.
        setup_hook hook = std::move(setup);
        setup = nullptr;
        if (!hook) return;
        app_handle app(shared_from_this());
        auto outcome = hook(app);
        hook = nullptr;
        if (!outcome) {
            setup_failure = outcome.error();
            m_fatal("Failed to setup app", outcome.error().description);
            // Only reached when the fatal handler returns (tests).
            m_backend->quit();
        }
    });
    shut_down();
    if (setup_failure) return unexpected<error>{*std::move(setup_failure)};
    return ran;
}

void app_core::shut_down() {
    std::map<window_id, std::shared_ptr<window_entry>> released;
    {
        std::lock_guard lock(m_mutex);
        m_loop_gone = true;
        released.swap(m_windows);
    }
    // The hooks' captured handles go here, outside the lock; this also
    // breaks the cycle core -> hook -> app handle -> core.
    released.clear();
}

// ---- Requests -----------------------------------------------------------

result<void> app_core::run_on_event_loop(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_loop_gone) return fail(std::string(loop_gone));
    }
    if (!m_backend->post(std::move(task))) return fail(std::string(loop_gone));
    return {};
}

std::optional<window> app_core::get_window(std::string_view label) {
    auto found = on_loop<std::optional<window>>([this, label]() -> result<std::optional<window>> {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, entry] : m_windows)
            if (entry->label == label && !entry->closing)
                return std::optional<window>(window(shared_from_this(), id, entry->label));
        return std::optional<window>();
    });
    if (!found) return std::nullopt;
    return *std::move(found);
}

std::string app_core::initial_address(const content_address& content) const {
    if (const auto* address = std::get_if<url::url>(&content)) return std::string(address->href());
    const auto& local = std::get<local_content>(content);
    std::string out = m_backend->local_origin(false);
    out += '/';
    // "index.html" is the origin's root document.
    if (local.path == "index.html") return out;
    std::string_view path = local.path;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    out += path;
    return out;
}

result<window> app_core::build_window(window_settings settings) {
    auto shared = std::make_shared<window_settings>(std::move(settings));
    return on_loop<window>([this, shared]() -> result<window> {
        window_settings& s = *shared;
        auto entry = std::make_shared<window_entry>();
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [id, existing] : m_windows)
                if (existing->label == s.label) return fail("a window labelled \"" + s.label + "\" already exists");
            entry->id = m_next_id++;
            entry->label = s.label;
            entry->on_navigation = std::move(s.on_navigation);
            entry->on_new_window = std::move(s.on_new_window);
            entry->on_page_load = std::move(s.on_page_load);
            // Registered before the native window exists: the engine may
            // report its first events while the window is being created.
            m_windows.emplace(entry->id, entry);
        }

        native_window_spec spec;
        spec.id = entry->id;
        spec.label = s.label;
        spec.title = std::move(s.title);
        spec.initial_address = initial_address(s.content);
        spec.inner_size = s.inner_size;
        spec.min_inner_size = s.min_inner_size;
        spec.centred = s.centred;
        spec.resizable = s.resizable;
        spec.decorations = s.decorations;
        spec.transparent = s.transparent;
        spec.visible = s.visible;
        spec.listed_in_taskbar = s.listed_in_taskbar;
        spec.init_scripts = std::move(s.init_scripts);
        // The window shell's own scripts, in every window and every frame:
        // the bridge's transport, then its page-side entry point.
        if (std::string transport = m_backend->bridge_transport_script(); !transport.empty())
            spec.init_scripts.push_back(init_script{std::move(transport), false});
        if (std::string page = bridge::page_script(); !page.empty())
            spec.init_scripts.push_back(init_script{std::move(page), false});

        if (auto created = m_backend->create_window(spec); !created) {
            std::shared_ptr<window_entry> dropped;
            {
                std::lock_guard lock(m_mutex);
                auto it = m_windows.find(entry->id);
                if (it != m_windows.end()) {
                    dropped = std::move(it->second);
                    m_windows.erase(it);
                }
            }
            return unexpected<error>{created.error()};
        }
        {
            std::lock_guard lock(m_mutex);
            m_had_window = true;
        }
        return window(shared_from_this(), entry->id, entry->label);
    });
}

template <class T, class Request>
result<T> app_core::on_window(window_id id, Request request) {
    return on_loop<T>([this, id, request = std::move(request)]() -> result<T> {
        if (!find(id)) return fail(std::string(window_gone));
        return request(*m_backend);
    });
}

result<void> app_core::show(window_id id) {
    return on_window<void>(id, [id](backend& b) { return b.show(id); });
}

result<void> app_core::focus(window_id id) {
    return on_window<void>(id, [id](backend& b) { return b.focus(id); });
}

result<void> app_core::close(window_id id) {
    return on_loop<void>([this, id]() -> result<void> {
        auto entry = find(id);
        if (!entry) return fail(std::string(window_gone));
        // A second request for a window that is already closing has no effect.
        if (entry->closing) return {};
        auto closed = m_backend->close(id);
        if (closed) {
            // The entry may be gone already when the back end destroyed the
            // window synchronously.
            std::lock_guard lock(m_mutex);
            entry->closing = true;
        }
        return closed;
    });
}

result<theme> app_core::current_theme(window_id id) {
    return on_window<theme>(id, [id](backend& b) { return b.current_theme(id); });
}

result<void> app_core::set_window_background(window_id id, rgba colour) {
    return on_window<void>(id, [id, colour](backend& b) { return b.set_window_background(id, colour); });
}

result<void> app_core::set_webview_background(window_id id, rgba colour) {
    return on_window<void>(id, [id, colour](backend& b) { return b.set_webview_background(id, colour); });
}

void app_core::add_listener(window_id id, window_event_listener listener) {
    auto shared = std::make_shared<const window_event_listener>(std::move(listener));
    (void)on_loop<void>([this, id, shared]() -> result<void> {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(id);
        if (it == m_windows.end()) return fail(std::string(window_gone));
        it->second->listeners.push_back(shared);
        return {};
    });
}

// ---- Native callbacks ---------------------------------------------------

navigation_answer app_core::navigation_starting(window_id id, std::string_view address) {
    bool hook_proceeds = true;
    if (auto entry = find(id); entry && entry->on_navigation) {
        // An address that does not parse proceeds without the hook.
        if (auto parsed = url::parse(address)) hook_proceeds = entry->on_navigation(*parsed);
    }
    return answer_navigation(address, hook_proceeds, m_local_scheme);
}

void app_core::new_window_requested(window_id id, std::string_view address, window_features features,
                                    std::function<void(new_window_response)> complete) {
    auto completion = std::make_shared<new_window_completion>(std::move(complete));
    // The hook never runs inside the engine's callback: it may open programs,
    // write lines or ask for other windows, all of which re-enter the engine.
    const bool posted = m_backend->post([this, id, text = std::string(address), features, completion] {
        auto entry = find(id);
        if (!entry) return completion->answer(new_window_response::deny);
        auto parsed = url::parse(text);
        if (!parsed) return completion->answer(new_window_response::deny);
        // No hook (the splash window): refused, nothing opened.
        if (!entry->on_new_window) return completion->answer(new_window_response::deny);
        std::optional<std::size_t> dropped;
        const bool admitted = entry->new_windows.admit(features.user_gesture, features.activation,
                                                       new_window_limit::clock::now(), dropped);
        if (dropped) os::diag(dropped_new_windows_line(*dropped));
        if (!admitted) return completion->answer(new_window_response::deny);
        completion->answer(entry->on_new_window(new_window_request{*std::move(parsed), features}));
    });
    if (!posted) completion->answer(new_window_response::deny);
}

void app_core::page_load(window_id id, page_load_kind kind, std::string_view address) {
    auto entry = find(id);
    if (!entry) return;
    // A new document: the old one's listeners and undelivered events go.
    if (kind == page_load_kind::started) m_bus.forget(entry->label);
    if (!entry->on_page_load) return;
    window w(shared_from_this(), id, entry->label);
    entry->on_page_load(w, page_load_event{kind, std::string(address)});
}

void app_core::window_event(window_id id, const shell::window_event& event) {
    // The window's end is reported from window_destroyed, once.
    if (std::holds_alternative<destroyed>(event)) return;
    std::vector<std::shared_ptr<const window_event_listener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(id);
        if (it == m_windows.end()) return;
        // A copy: a listener may attach another one while it runs.
        listeners = it->second->listeners;
    }
    for (const auto& listener : listeners) (*listener)(event);
}

void app_core::window_destroyed(window_id id) {
    std::shared_ptr<window_entry> released;
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(id);
        if (it == m_windows.end()) return;
        released = std::move(it->second);
        m_windows.erase(it);
        last = m_windows.empty() && m_had_window;
    }
    // The listeners' last event, on every back end.
    for (const auto& listener : released->listeners) (*listener)(destroyed{});
    m_bus.forget(released->label);
    if (auto dropped = released->new_windows.take_dropped()) os::diag(dropped_new_windows_line(*dropped));
    // The hooks and listeners, with what they captured, go outside the lock.
    released.reset();
    if (last) m_backend->quit();
}

local_response app_core::local_request(window_id, std::string_view address, std::string_view page_address) {
    // Every window's content is the same table: the window does not matter.
    // The response allows the page's origin (Access-Control-Allow-Origin).
    const std::string origin = page_origin(page_address, m_backend->local_origin(false), m_backend->local_origin(true));
    return local_responder::respond(m_manifest.content, m_manifest.security, address, origin);
}

void app_core::bridge_invoke(window_id id, bridge_call call, std::function<void(bridge_answer)> reply) {
    auto entry = find(id);
    if (!entry) return reply(bridge::error_answer(window_gone));
    const std::string origin = m_backend->local_origin(false);
    const std::string origin_https = m_backend->local_origin(true);
    // Each window holds one web view, which bears the window's label.
    bridge::context ctx{
        m_manifest,
        entry->label,
        entry->label,
        origin,
        origin_https,
        *m_backend,
        id,
        [this] {
            std::vector<std::string> labels;
            std::lock_guard lock(m_mutex);
            for (const auto& [window_id, open] : m_windows)
                if (!open->closing) labels.push_back(open->label);
            return labels;
        },
        m_bus,
        m_profile_dir,
    };
    reply(bridge::handle(ctx, call));
}

}  // namespace mistlane::shell::detail
