// One event handler registered on a WebView2 object, removed by the object
// that registered it: the registration keeps its source and token and calls
// the matching remove_ method when it goes (or on reset), so no token is
// left to remove elsewhere.
#pragma once

#include <functional>
#include <utility>

#include "webview2_abi.hpp"
#include "win32_com.hpp"

namespace mistlane::shell::win32 {

class event_registration {
public:
    event_registration() = default;
    // Registers `handler` on `source` with `add`; empty when that fails.
    template <class S, class I, class H>
    event_registration(const com_ptr<S>& source, HRESULT (STDMETHODCALLTYPE I::*add)(H*, webview2::event_token*),
                       HRESULT (STDMETHODCALLTYPE I::*remove)(webview2::event_token), H* handler) {
        if (!source) return;
        I* target = source.get();
        webview2::event_token token{};
        if (FAILED((target->*add)(handler, &token))) return;
        m_remove = [source, remove, token] { (static_cast<I*>(source.get())->*remove)(token); };
    }
    event_registration(event_registration&& other) noexcept : m_remove(std::exchange(other.m_remove, nullptr)) {}
    event_registration& operator=(event_registration&& other) noexcept {
        if (this != &other) {
            reset();
            m_remove = std::exchange(other.m_remove, nullptr);
        }
        return *this;
    }
    event_registration(const event_registration&) = delete;
    event_registration& operator=(const event_registration&) = delete;
    ~event_registration() { reset(); }

    // Removes the handler now.
    void reset() {
        if (auto remove = std::exchange(m_remove, nullptr)) remove();
    }
    explicit operator bool() const noexcept { return static_cast<bool>(m_remove); }

private:
    std::function<void()> m_remove;
};

}  // namespace mistlane::shell::win32
