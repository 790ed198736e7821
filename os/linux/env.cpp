#include <cstdlib>
#include <string>

#include "../common/unicode.hpp"
#include "mistlane/os/os.hpp"

namespace mistlane::os {

env_value read_env(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return env_not_set{};
    std::string_view bytes(value);
    if (!detail::is_valid_utf8(bytes)) return env_not_unicode{};
    return env_text{std::string(bytes)};
}

}  // namespace mistlane::os
