#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <pthread.h>

#include "mistlane/os/os.hpp"
#include "stderr_writer.hpp"

namespace mistlane::os {
namespace {

struct thread_start {
    std::function<void()> work;
    char name[16] = {};  // the kernel keeps 15 bytes of a thread's name
};

void* thread_main(void* raw) {
    std::unique_ptr<thread_start> start(static_cast<thread_start*>(raw));
    if (start->name[0] != '\0') pthread_setname_np(pthread_self(), start->name);
    start->work();
    return nullptr;
}

std::string describe(int rc) {
    char buffer[256];
    std::string text(detail::errno_text(rc, buffer, sizeof buffer));
    return text + " (os error " + std::to_string(rc) + ")";
}

// `wait`: join the thread before returning; otherwise it runs detached.
result<void> start_thread(std::size_t stack_bytes, const char* name, std::function<void()> work, bool wait) {
    auto start = std::make_unique<thread_start>();
    start->work = std::move(work);
    if (name != nullptr) {
        // Longer names are cut to the kernel's 15 bytes.
        std::strncpy(start->name, name, sizeof start->name - 1);
    }
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return fail(describe(rc));
    struct attr_guard {
        pthread_attr_t* a;
        ~attr_guard() { pthread_attr_destroy(a); }
    } guard{&attr};
    if (stack_bytes != 0) {
        const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        const std::size_t size = stack_bytes < minimum ? minimum : stack_bytes;
        if (int rc = pthread_attr_setstacksize(&attr, size); rc != 0) return fail(describe(rc));
    }
    if (!wait) {
        if (int rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED); rc != 0) return fail(describe(rc));
    }
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr, thread_main, start.get()); rc != 0) return fail(describe(rc));
    start.release();  // the thread owns it now
    if (wait) {
        if (int rc = pthread_join(thread, nullptr); rc != 0) return fail(describe(rc));
    }
    return {};
}

}  // namespace

result<void> run_on_thread_and_wait(std::size_t stack_bytes, const char* name, std::function<void()> work) {
    return start_thread(stack_bytes, name, std::move(work), true);
}

result<void> spawn_detached(const char* name, std::function<void()> work) {
    return start_thread(0, name, std::move(work), false);
}

}  // namespace mistlane::os
