// The GTK main loop on the first thread and the task queue: tasks from any
// thread are queued as idles of the default main context.
#include <cassert>

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

namespace {

struct posted_task {
    std::function<void()> work;
    // The back end that queued it; a task still queued when its back end is
    // gone (the default main context outlives it) is dropped, not run.
    std::shared_ptr<std::atomic<bool>> alive;
};

gboolean run_posted(gpointer data) {
    auto* task = static_cast<posted_task*>(data);
    if (task->work && task->alive->load()) {
        task->work();
    }
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<posted_task*>(data); }

}  // namespace

result<void> gtk_backend::run(std::function<void()> ready) {
    if (m_events == nullptr) {
        return fail("the GTK back end was not initialised");
    }
    if (!is_loop_thread()) {
        return fail("the GTK event loop must run on the thread that initialised it");
    }
    if (ready && !post(std::move(ready))) {
        return fail("the GTK event loop does not accept tasks");
    }
    m_running = true;
    gtk_main();
    m_running = false;
    m_accepting = false;
    // Tasks still queued are dropped, as they are once the back end is gone.
    m_alive->store(false);
    // The engine writes a page's web storage a moment after the page changes
    // it, and its network process, which does the writing, ends as soon as
    // this process does: the pages go first, then the loop runs on until the
    // engine has written what they stored.
    tear_down_windows();
    if (m_env) m_env->wait_until_storage_written();
    return {};
}

bool gtk_backend::post(std::function<void()> task) {
    if (!m_accepting) {
        return false;
    }
    // g_idle_add_full is thread-safe and always queues (g_main_context_invoke
    // would run the task at once when called on the loop thread). Default
    // priority keeps posted tasks in order with the loop's other events.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new posted_task{std::move(task), m_alive}, free_posted);
    return true;
}

bool gtk_backend::is_loop_thread() const { return std::this_thread::get_id() == m_loop_thread; }

void gtk_backend::quit() {
    assert(is_loop_thread());
    m_accepting = false;
    if (m_running) {
        gtk_main_quit();
    }
}

}  // namespace mistlane::shell::gtk
