// The main window's new-window handler: web, mail and telephone addresses go
// to the system's handler; no window ever opens.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "mistlane/shell/window_shell.hpp"
#include "services.hpp"

namespace mistlane::shell {

// The addresses an outside open may use, as patterns over the whole
// serialised address ("*" matches any run of characters). A parsed http or
// https address always serialises with "//" after the scheme, so "http://*"
// covers every http address.
inline constexpr std::array<std::string_view, 4> open_scope = {"mailto:*", "tel:*", "http://*", "https://*"};

// Whether `address` (serialised) matches one of the open scope's patterns.
bool in_open_scope(std::string_view address) noexcept;

// A mail address without the headers that ask a mail program to attach a
// file ("attach", "attachment": some mail programs attach whatever file such
// a header names, so a page could send the user's files away). Header names
// are compared as the address would be read: percent-decoded, in any case.
// Every other part of the address stays exactly as it was written.
struct mail_address_cleaned {
    std::string address;
    std::vector<std::string> removed;  // the removed headers, as written ("attach=/etc/passwd")
};
// `address` is serialised; an address of any other scheme comes back as it is.
mail_address_cleaned without_mail_attachments(std::string_view address);

class new_window_handler {
public:
    new_window_handler(app_handle app, diag_fn diag) : m_app(std::move(app)), m_diag(std::move(diag)) {}

    // Opens the address outside when its scheme is allowed; always deny.
    new_window_response operator()(new_window_request request) const;

private:
    app_handle m_app;
    diag_fn m_diag;
};

}  // namespace mistlane::shell
