#include "mistlane/shell/sim_backend.hpp"

#include "mistlane/shell/window_event_filter.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace mistlane::shell::sim {

struct simulator::state {
    // Guards the queue and the flags that other threads touch (post, quit).
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool quit = false;
    bool gone = false;  // the loop has ended, or the back end is destroyed
    bool ran = false;
    std::optional<std::chrono::milliseconds> idle_limit;
    std::thread::id loop_thread = std::this_thread::get_id();

    backend_events* events = nullptr;
    const manifest::manifest* initialised_with = nullptr;
    std::optional<result<std::string>> profile_dir;
    bool backend_made = false;

    std::vector<sim_window> windows;
    std::map<window_id, std::size_t> index;  // id -> position in `windows`
    std::vector<std::string> calls;
    std::optional<std::string> fail_next_build;
    std::map<std::string, std::string, std::less<>> fail_build_of;
    std::map<op, std::string> failures;
    theme current = theme::light;
    // What the simulated platform reports goes through these, as on the
    // real back ends.
    std::map<window_id, window_event_filter> filters;
    int callback_depth = 0;

    void log(std::string line) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(line));
    }

    std::optional<std::string> failure(op o) const {
        auto it = failures.find(o);
        if (it == failures.end()) return std::nullopt;
        return it->second;
    }

    sim_window* by_id(window_id id) {
        auto it = index.find(id);
        if (it == index.end() || !windows[it->second].alive) return nullptr;
        return &windows[it->second];
    }

    std::optional<window_id> id_of(std::string_view label) const {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (it->alive && it->spec.label == label) return it->spec.id;
        return std::nullopt;
    }

    // Runs one queued task; false when there is none or the loop is told to end.
    bool run_one() {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex);
            if (quit || queue.empty()) return false;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
        return true;
    }

    void destroy(window_id id) {
        sim_window* w = by_id(id);
        if (w == nullptr) return;
        w->alive = false;
        w->visible = false;
        w->focused = false;
        if (events) events->window_destroyed(id);
    }

    struct in_callback {
        explicit in_callback(state& s) : s(s) { ++s.callback_depth; }
        ~in_callback() { --s.callback_depth; }
        in_callback(const in_callback&) = delete;
        in_callback& operator=(const in_callback&) = delete;
        state& s;
    };
};

namespace {

std::string colour_text(rgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

class sim_backend final : public backend {
public:
    explicit sim_backend(std::shared_ptr<simulator::state> s) : m_state(std::move(s)) {}
    ~sim_backend() override {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->gone = true;
            dropped.swap(m_state->queue);
        }
        m_state->events = nullptr;
        m_state->initialised_with = nullptr;
    }
    sim_backend(const sim_backend&) = delete;
    sim_backend& operator=(const sim_backend&) = delete;

    result<void> init(const manifest::manifest& manifest, const result<std::string>& profile_dir,
                      backend_events& events) override {
        m_state->profile_dir = profile_dir;
        m_state->log("init");
        if (auto f = m_state->failure(op::init)) return mistlane::fail(*f);
        m_state->events = &events;
        m_state->initialised_with = &manifest;
        return {};
    }

    std::string local_origin(bool https) const override { return std::string(https ? origin_https : origin_plain); }
    std::string bridge_transport_script() const override { return std::string(transport_script); }

    result<void> run(std::function<void()> ready) override {
        if (auto f = m_state->failure(op::run)) return mistlane::fail(*f);
        {
            std::lock_guard lock(m_state->mutex);
            m_state->ran = true;
            m_state->loop_thread = std::this_thread::get_id();
        }
        ready();
        const auto started = std::chrono::steady_clock::now();
        bool timed_out = false;
        while (true) {
            if (m_state->run_one()) continue;
            std::unique_lock lock(m_state->mutex);
            if (m_state->quit || !m_state->idle_limit) break;
            const auto deadline = started + *m_state->idle_limit;
            if (!m_state->wake.wait_until(lock, deadline,
                                          [this] { return m_state->quit || !m_state->queue.empty(); })) {
                timed_out = true;
                break;
            }
        }
        // Like a real loop: what is still queued when it ends never runs.
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->gone = true;
            dropped.swap(m_state->queue);
        }
        dropped.clear();
        if (timed_out) return mistlane::fail("the simulated loop waited longer than its limit");
        return {};
    }

    bool post(std::function<void()> task) override {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->gone) return false;
            m_state->queue.push_back(std::move(task));
        }
        m_state->wake.notify_all();
        return true;
    }

    bool is_loop_thread() const override {
        std::lock_guard lock(m_state->mutex);
        return std::this_thread::get_id() == m_state->loop_thread;
    }

    void quit() override {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->quit = true;
            m_state->calls.push_back("quit");
        }
        m_state->wake.notify_all();
    }

    result<void> create_window(const native_window_spec& spec) override {
        m_state->log("create " + spec.label);
        if (m_state->fail_next_build) {
            std::string description = std::move(*m_state->fail_next_build);
            m_state->fail_next_build.reset();
            return mistlane::fail(std::move(description));
        }
        if (auto it = m_state->fail_build_of.find(spec.label); it != m_state->fail_build_of.end()) {
            std::string description = std::move(it->second);
            m_state->fail_build_of.erase(it);
            return mistlane::fail(std::move(description));
        }
        sim_window w;
        w.spec = spec;
        w.visible = spec.visible;
        m_state->index[spec.id] = m_state->windows.size();
        m_state->windows.push_back(std::move(w));
        m_state->filters.insert_or_assign(spec.id, window_event_filter(m_state->current));
        return {};
    }

    result<void> show(window_id id) override {
        return simple(id, op::show, "show", [](sim_window& w) { w.visible = true; });
    }
    result<void> focus(window_id id) override {
        return simple(id, op::focus, "focus", [](sim_window& w) { w.focused = true; });
    }
    result<void> close(window_id id) override {
        auto closed = simple(id, op::close, "close", [](sim_window&) {});
        if (!closed) return closed;
        // Destroyed later from the loop, as a real window is.
        std::weak_ptr<simulator::state> weak = m_state;
        post([weak, id] {
            if (auto s = weak.lock()) s->destroy(id);
        });
        return {};
    }

    result<theme> current_theme(window_id id) override {
        sim_window* w = m_state->by_id(id);
        m_state->log("theme " + label_of(id));
        if (w == nullptr) return mistlane::fail("no such window");
        if (auto f = m_state->failure(op::current_theme)) return mistlane::fail(*f);
        return m_state->current;
    }

    result<void> set_window_background(window_id id, rgba colour) override {
        return simple(
            id, op::window_background, "window_background",
            [colour](sim_window& w) { w.window_backgrounds.push_back(colour); }, colour_text(colour));
    }
    result<void> set_webview_background(window_id id, rgba colour) override {
        return simple(
            id, op::webview_background, "webview_background",
            [colour](sim_window& w) { w.webview_backgrounds.push_back(colour); }, colour_text(colour));
    }

    result<window_facts> facts(window_id id) override {
        sim_window* w = m_state->by_id(id);
        if (w == nullptr) return mistlane::fail("no such window");
        window_facts f;
        f.title = w->spec.title;
        f.inner_width = f.outer_width = w->spec.inner_size.width;
        f.inner_height = f.outer_height = w->spec.inner_size.height;
        f.visible = w->visible;
        f.focused = w->focused;
        f.resizable = w->spec.resizable;
        f.decorated = w->spec.decorations;
        return f;
    }

private:
    std::string label_of(window_id id) const {
        auto it = m_state->index.find(id);
        return it == m_state->index.end() ? std::string("?") : m_state->windows[it->second].spec.label;
    }

    template <class Apply>
    result<void> simple(window_id id, op o, std::string_view name, Apply apply, std::string detail = {}) {
        std::string line = std::string(name) + " " + label_of(id);
        if (!detail.empty()) line += " " + detail;
        m_state->log(std::move(line));
        sim_window* w = m_state->by_id(id);
        if (w == nullptr) return mistlane::fail("no such window");
        if (auto f = m_state->failure(o)) return mistlane::fail(*f);
        apply(*w);
        return {};
    }

    std::shared_ptr<simulator::state> m_state;
};

}  // namespace

simulator::simulator() : m_state(std::make_shared<state>()) {}
simulator::~simulator() = default;

std::unique_ptr<backend> simulator::make_backend() {
    m_state->backend_made = true;
    return std::make_unique<sim_backend>(m_state);
}

void simulator::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.push_back(std::move(task));
    }
    m_state->wake.notify_all();
}

void simulator::fail_next_window_build(std::string description) { m_state->fail_next_build = std::move(description); }
void simulator::fail_window_build(std::string label, std::string description) {
    m_state->fail_build_of[std::move(label)] = std::move(description);
}
void simulator::fail(op o, std::string description) { m_state->failures[o] = std::move(description); }
void simulator::clear_failure(op o) { m_state->failures.erase(o); }
void simulator::set_theme(theme t) { m_state->current = t; }
void simulator::wait_when_idle(std::chrono::milliseconds limit) {
    std::lock_guard lock(m_state->mutex);
    m_state->idle_limit = limit;
}

navigation_answer simulator::fire_navigation(std::string_view label, std::string_view address) {
    auto id = m_state->id_of(label);
    if (!id || !m_state->events) return navigation_answer::proceed;
    state::in_callback guard(*m_state);
    return m_state->events->navigation_starting(*id, address);
}

std::shared_ptr<const new_window_outcome> simulator::raise_new_window(std::string_view label, std::string_view address,
                                                                      window_features features) {
    auto outcome = std::make_shared<new_window_outcome>();
    auto id = m_state->id_of(label);
    if (!id || !m_state->events) return outcome;
    state::in_callback guard(*m_state);
    m_state->events->new_window_requested(*id, address, features, [outcome, s = m_state.get()](new_window_response r) {
        ++outcome->completions;
        outcome->response = r;
        if (s->callback_depth > 0) outcome->answered_in_callback = true;
    });
    return outcome;
}

new_window_outcome simulator::fire_new_window(std::string_view label, std::string_view address,
                                              window_features features) {
    auto outcome = raise_new_window(label, address, features);
    while (!outcome->response && m_state->run_one()) {}
    return *outcome;
}

void simulator::fire_page_load(std::string_view label, page_load_kind kind, std::string_view address) {
    auto id = m_state->id_of(label);
    if (!id || !m_state->events) return;
    state::in_callback guard(*m_state);
    m_state->events->page_load(*id, kind, address);
}

void simulator::fire_window_event(std::string_view label, const window_event& event) {
    auto id = m_state->id_of(label);
    if (!id || !m_state->events) return;
    state::in_callback guard(*m_state);
    m_state->events->window_event(*id, event);
}

void simulator::report_window_event(std::string_view label, const window_event& event) {
    auto id = m_state->id_of(label);
    if (!id || !m_state->events) return;
    auto filter = m_state->filters.find(*id);
    if (filter == m_state->filters.end()) return;
    auto passed = filter->second.pass(event);
    if (!passed) return;
    state::in_callback guard(*m_state);
    m_state->events->window_event(*id, *passed);
}

void simulator::user_close(std::string_view label) {
    auto id = m_state->id_of(label);
    if (!id || !m_state->events) return;
    m_state->events->window_event(*id, close_requested{});
    m_state->destroy(*id);
}

local_response simulator::fire_local_request(std::string_view label, std::string_view address,
                                             std::string_view page_address) {
    auto id = m_state->id_of(label);
    if (!id || !m_state->events) return local_response{404, "Not Found", {}, {}};
    return m_state->events->local_request(*id, address, page_address);
}

std::optional<bridge_answer> simulator::fire_bridge(std::string_view label, bridge_call call) {
    auto id = m_state->id_of(label);
    if (!id || !m_state->events) return std::nullopt;
    auto answer = std::make_shared<std::optional<bridge_answer>>();
    m_state->events->bridge_invoke(*id, std::move(call), [answer](bridge_answer a) { *answer = std::move(a); });
    while (!*answer && m_state->run_one()) {}
    return *answer;
}

bool simulator::inside_engine_callback() const { return m_state->callback_depth > 0; }

const std::vector<sim_window>& simulator::windows() const { return m_state->windows; }

std::optional<result<std::string>> simulator::profile_dir() const { return m_state->profile_dir; }

const sim_window* simulator::find(std::string_view label) const {
    for (auto it = m_state->windows.rbegin(); it != m_state->windows.rend(); ++it)
        if (it->spec.label == label) return &*it;
    return nullptr;
}

std::size_t simulator::alive_count() const {
    std::size_t n = 0;
    for (const auto& w : m_state->windows) n += w.alive ? 1 : 0;
    return n;
}

std::vector<std::string> simulator::calls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

bool simulator::quit_requested() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->quit;
}

std::size_t simulator::queued() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->queue.size();
}

bool simulator::ran() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->ran;
}

const manifest::manifest* simulator::initialised_with() const { return m_state->initialised_with; }

}  // namespace mistlane::shell::sim
