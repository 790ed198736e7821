#include "new_window_handler.hpp"

#include <algorithm>
#include <string>

#include "mistlane/shell/access.hpp"
#include "mistlane/url/url.hpp"

namespace mistlane::shell {

bool in_open_scope(std::string_view address) noexcept {
    // The access check's matcher: the scope is written in the same patterns
    // as the grant table's addresses.
    for (std::string_view pattern : open_scope)
        if (access::glob_match(pattern, address)) return true;
    return false;
}

mail_address_cleaned without_mail_attachments(std::string_view address) {
    mail_address_cleaned out;
    constexpr std::string_view scheme = "mailto:";
    if (address.substr(0, scheme.size()) != scheme) {
        out.address = std::string(address);
        return out;
    }
    // RFC 6068: mailto:<to>?<hfname>=<hfvalue>&... ; a fragment, if any,
    // follows "#" and is not a header.
    const std::size_t end = std::min(address.find('#'), address.size());
    const std::size_t query = address.substr(0, end).find('?');
    if (query == std::string_view::npos) {
        out.address = std::string(address);
        return out;
    }
    std::string kept;
    std::size_t kept_count = 0;
    std::string_view fields = address.substr(query + 1, end - query - 1);
    for (;;) {
        const std::size_t amp = fields.find('&');
        const std::string_view field = fields.substr(0, amp);
        std::string name = url::percent_decode(field.substr(0, field.find('=')));
        // As a mail program written in C reads the name: up to an encoded
        // NUL; and without the blanks some programs trim around it.
        name.resize(std::min(name.find('\0'), name.size()));
        const std::size_t first = name.find_first_not_of(" \t");
        name = first == std::string::npos ? std::string()
                                          : name.substr(first, name.find_last_not_of(" \t") + 1 - first);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (name == "attach" || name == "attachment") {
            out.removed.emplace_back(field);
        } else {
            if (kept_count++ != 0) kept += '&';
            kept.append(field);
        }
        if (amp == std::string_view::npos) break;
        fields.remove_prefix(amp + 1);
    }
    if (out.removed.empty()) {
        out.address = std::string(address);
        return out;
    }
    out.address = std::string(address.substr(0, query));
    if (kept_count != 0) out.address.append("?").append(kept);
    out.address.append(address.substr(end));
    return out;
}

new_window_response new_window_handler::operator()(new_window_request request) const {
    // A mail address goes to the mail program without its attachment
    // headers; one line says what was left out.
    const mail_address_cleaned mail = without_mail_attachments(request.address.href());
    const std::string_view address = mail.address;
    if (!mail.removed.empty()) {
        std::string line = "removed ";
        for (std::size_t i = 0; i < mail.removed.size(); ++i) {
            if (i != 0) line += ", ";
            line += mail.removed[i];
        }
        line.append(" from the mail address ").append(address).append(" before opening it");
        m_diag(line);
    }
    auto failure_line = [&](std::string_view reason) {
        std::string line;
        line.reserve(32 + 2 * address.size() + reason.size());
        line.append("could not open ").append(address).append(" externally: ").append(reason);
        m_diag(line);
    };
    if (!in_open_scope(address)) {
        failure_line(std::string("Not allowed to open url ").append(address));
    } else if (os::opener* opener = m_app.opener(); opener == nullptr) {
        failure_line("no system opener is registered");
    } else if (auto opened = opener->open(address); !opened) {
        failure_line(opened.error().text);
    }
    // The features (position, size) are of no use: no window opens.
    return new_window_response::deny;
}

}  // namespace mistlane::shell
