#include "mistlane/shell/origin.hpp"

#include "mistlane/url/url.hpp"

namespace mistlane::shell {

std::string page_origin(std::string_view page_address, std::string_view local_plain, std::string_view local_secure) {
    auto parsed = url::parse(page_address);
    if (!parsed) return "null";
    const std::string_view href = parsed->href();
    for (const std::string_view local : {local_plain, local_secure}) {
        if (local.empty() || href.substr(0, local.size()) != local) continue;
        const std::string_view rest = href.substr(local.size());
        if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
            return std::string(local);
    }
    return parsed->origin();
}

std::string trusted_page_address(std::string_view sender, std::string_view current, std::string_view local_plain,
                                 std::string_view local_secure) {
    if (current.empty()) return {};
    if (page_origin(sender, local_plain, local_secure) != page_origin(current, local_plain, local_secure)) return {};
    return std::string(current);
}

}  // namespace mistlane::shell
