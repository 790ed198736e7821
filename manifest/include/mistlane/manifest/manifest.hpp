// The application manifest: the immutable description of the shell that is
// compiled into the executable. Built once at start-up, then only read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mistlane/result.hpp"

namespace mistlane::manifest {

// Semantic Versioning 2.0.0.
struct semver {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // without the leading "-"
    std::string build;        // without the leading "+"

    // "major.minor.patch[-pre][+build]"
    std::string to_string() const;
    static result<semver> parse(std::string_view text);
    friend bool operator==(const semver&, const semver&) = default;
};

// One entry of the embedded content table: an absolute path key ("/index.html")
// and the Brotli-compressed bytes, which stay in the executable's read-only data.
struct content_entry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

struct content_table {
    std::span<const content_entry> entries;
    // Exact key match; "index.html" does not find "/index.html".
    std::optional<std::span<const std::uint8_t>> lookup(std::string_view key) const noexcept;
};

// 8-bit straight RGBA, rows from the top; the pixels stay in read-only data.
struct rgba_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct package_record {
    std::string name;
    semver version;
    std::string authors;
    std::string description;
    std::string code_name;
};

struct security_settings {
    std::optional<std::string> csp;      // none
    std::optional<std::string> dev_csp;  // none
    bool freeze_prototype = false;
    bool local_file_protocol = false;                                // no protocol serving the computer's files
    bool isolation_pattern = false;                                  // bridge pattern: direct
    std::vector<std::pair<std::string, std::string>> extra_headers;  // none
};

struct window_shell_settings {
    bool declares_windows = false;
    bool tray_icon = false;
    bool global_scripting_object = false;
    bool component_settings = false;
};

struct permission_data;  // manifest/include/mistlane/manifest/permissions.hpp

struct manifest {
    // Identity
    std::string product_name;
    std::string version_text;
    std::string identifier;
    // Package record
    package_record package;
    // Local content
    content_table content;
    std::vector<std::string> script_hashes;  // empty
    rgba_image default_window_icon;
    // The same icon at the sizes desktops show windows at (taskbars, HiDPI
    // window switchers), smallest first; a back end that can give a window
    // several images gives it these, else the default window icon.
    std::span<const rgba_image> window_icon_set;
    std::vector<std::string> packaging_icons;
    // Settings
    security_settings security;
    window_shell_settings window_shell;
    // Permission catalogue and grant table
    std::shared_ptr<const permission_data> permissions;
};

// Builds the complete record; runs once, on the manifest thread.
manifest create_manifest(const content_table& table, rgba_image default_icon,
                         std::span<const rgba_image> icon_set = {});

}  // namespace mistlane::manifest
