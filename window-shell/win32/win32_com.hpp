// Ownership helpers of the Win32 back end: one owning pointer for every COM
// interface, one unique_handle for kernel and window-manager handles, and
// COM objects of our own built from a lambda (completion and event handlers).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace mistlane::shell::win32 {

// Owns one reference. No implicit construction from a raw pointer: adopt()
// takes over a reference the caller owns, ref() adds one.
template <class T>
class com_ptr {
public:
    com_ptr() = default;
    com_ptr(std::nullptr_t) {}
    com_ptr(const com_ptr& other) : m_p(other.m_p) { if (m_p) m_p->AddRef(); }
    com_ptr(com_ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    com_ptr& operator=(com_ptr other) noexcept { std::swap(m_p, other.m_p); return *this; }
    ~com_ptr() { reset(); }

    static com_ptr adopt(T* p) noexcept { com_ptr c; c.m_p = p; return c; }
    static com_ptr ref(T* p) noexcept { if (p) p->AddRef(); return adopt(p); }

    void reset() noexcept { if (T* p = std::exchange(m_p, nullptr)) p->Release(); }
    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    // For out-parameters: releases what is held, then hands out the slot.
    T** put() noexcept { reset(); return &m_p; }
    T* detach() noexcept { return std::exchange(m_p, nullptr); }

    // QueryInterface for another interface; empty when it is not supported.
    template <class U>
    com_ptr<U> query(const GUID& iid) const noexcept {
        com_ptr<U> out;
        if (m_p) {
            void* raw = nullptr;
            if (SUCCEEDED(m_p->QueryInterface(iid, &raw)) && raw) {
                out = com_ptr<U>::adopt(static_cast<U*>(raw));
            }
        }
        return out;
    }

private:
    T* m_p = nullptr;
};

// Handles with a deleter: HWND (DestroyWindow), HICON (DestroyIcon), ...
template <class H, class Deleter>
class unique_handle {
public:
    unique_handle() = default;
    explicit unique_handle(H h) : m_h(h) {}
    unique_handle(unique_handle&& o) noexcept : m_h(std::exchange(o.m_h, H{})) {}
    unique_handle& operator=(unique_handle&& o) noexcept {
        if (this != &o) { reset(); m_h = std::exchange(o.m_h, H{}); }
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }
    void reset(H h = H{}) noexcept { if (m_h) Deleter{}(m_h); m_h = h; }
    H get() const noexcept { return m_h; }
    H release() noexcept { return std::exchange(m_h, H{}); }
    explicit operator bool() const noexcept { return m_h != H{}; }

private:
    H m_h{};
};

struct icon_deleter { void operator()(HICON h) const noexcept { DestroyIcon(h); } };
struct brush_deleter { void operator()(HBRUSH h) const noexcept { DeleteObject(h); } };
struct bitmap_deleter { void operator()(HBITMAP h) const noexcept { DeleteObject(h); } };
struct module_deleter { void operator()(HMODULE h) const noexcept { FreeLibrary(h); } };
using unique_icon = unique_handle<HICON, icon_deleter>;
using unique_brush = unique_handle<HBRUSH, brush_deleter>;
using unique_bitmap = unique_handle<HBITMAP, bitmap_deleter>;
using unique_module = unique_handle<HMODULE, module_deleter>;

// A COM object implementing one handler interface I, whose only own method is
// Invoke, by calling a std::function. Reference counted; starts at one.
template <class I, class Fn>
class handler;

// Interfaces without virtual destructors (see webview2_abi.hpp); the object
// deletes itself in Release through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class I, class... Args>
class handler<I, HRESULT(Args...)> final : public I {
public:
    handler(const GUID& iid, std::function<HRESULT(Args...)> fn) : m_iid(iid), m_fn(std::move(fn)) {}
    virtual ~handler() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, m_iid)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_fn ? m_fn(args...) : S_OK; }

private:
    const GUID& m_iid;
    std::function<HRESULT(Args...)> m_fn;
    std::atomic<ULONG> m_refs{1};
};
#pragma GCC diagnostic pop


// make_handler<Interface, HRESULT(Args...)>(iid, fn): an owned handler.
template <class I, class Fn, class F>
com_ptr<I> make_handler(const GUID& iid, F&& fn) {
    return com_ptr<I>::adopt(new handler<I, Fn>(iid, std::forward<F>(fn)));
}

}  // namespace mistlane::shell::win32
