// The desktop marker: a frozen global object that tells every page of the
// main window the shell's version and platform.
#pragma once

#include <string>
#include <string_view>

#include "mistlane/manifest/manifest.hpp"

namespace mistlane::shell {

// A JSON string literal: the text between double quotes, with backslash,
// double quote and control characters escaped (the JSON writer's form, so
// ill-formed UTF-8 comes out as U+FFFD).
std::string json_string_literal(std::string_view text);

// Object.defineProperty(window, '__MISTLANE_DESKTOP__', { value:
// Object.freeze({ version: "<version>", platform: "<platform>" }),
// configurable: false });
std::string compose_marker_script(std::string_view version, std::string_view platform);
std::string compose_marker_script(const manifest::semver& version);  // this build's platform

}  // namespace mistlane::shell
