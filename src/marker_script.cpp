#include "marker_script.hpp"

#include "mistlane/build_settings.hpp"

namespace mistlane::shell {

std::string json_string_literal(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0x0f];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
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
