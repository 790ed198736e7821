#include "marker_script.hpp"

#include "mistlane/build_settings.hpp"
#include "mistlane/json/json.hpp"

namespace mistlane::shell {

std::string json_string_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    json::write_string(out, text);
    return out;
}

std::string compose_marker_script(std::string_view version, std::string_view platform) {
    std::string out = "Object.defineProperty(window, '__MISTLANE_DESKTOP__', { value: Object.freeze({ version: ";
    out += json_string_literal(version);
    out += ", platform: ";
    out += json_string_literal(platform);
    out += " }), configurable: false });";
    return out;
}

std::string compose_marker_script(const manifest::semver& version) {
    return compose_marker_script(version.to_string(), build::platform);
}

}  // namespace mistlane::shell
