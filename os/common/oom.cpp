// Replacement global allocation functions: a request that the system cannot
// satisfy ends the process through the fatal path with
// "memory allocation of N bytes failed" instead of throwing std::bad_alloc
// through C callbacks of the platform libraries. The nothrow forms keep
// their contract and return null. Linked into the program and into the
// tests that check it, not into every test (sanitizers replace these too).
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

#include "mistlane/os/os.hpp"

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {

[[noreturn]] void out_of_memory(std::size_t size) noexcept {
    // Formatted on the stack: nothing may allocate here.
    constexpr std::string_view head = "memory allocation of ";
    constexpr std::string_view tail = " bytes failed";
    char buffer[head.size() + 20 + tail.size()];
    std::size_t n = 0;
    for (char c : head) buffer[n++] = c;
    char digits[20];
    std::size_t d = 0;
    do {
        digits[d++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    while (d > 0) buffer[n++] = digits[--d];
    for (char c : tail) buffer[n++] = c;
    mistlane::os::fatal_message(std::string_view(buffer, n));
}

void* plain_alloc(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* aligned_alloc_(std::size_t size, std::align_val_t align) noexcept {
    const auto alignment = static_cast<std::size_t>(align);
    if (size == 0) size = 1;
#if defined(_WIN32)
    return _aligned_malloc(size, alignment);
#else
    void* p = nullptr;
    if (alignment < sizeof(void*)) return std::malloc(size);
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
#endif
}

void aligned_free(void* p) noexcept {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void* checked(void* p, std::size_t size) noexcept {
    if (p == nullptr) out_of_memory(size);
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return checked(plain_alloc(size), size); }
void* operator new[](std::size_t size) { return checked(plain_alloc(size), size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return plain_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return plain_alloc(size); }
void* operator new(std::size_t size, std::align_val_t align) { return checked(aligned_alloc_(size, align), size); }
void* operator new[](std::size_t size, std::align_val_t align) { return checked(aligned_alloc_(size, align), size); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return aligned_alloc_(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return aligned_alloc_(size, align);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { aligned_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { aligned_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { aligned_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { aligned_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { aligned_free(p); }
