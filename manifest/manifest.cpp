// The manifest record with the values compiled into the shell.
#include <string>
#include <utility>

#include "mistlane/build_settings.hpp"
#include "mistlane/manifest/manifest.hpp"
#include "mistlane/manifest/permissions.hpp"
#include "mistlane/os/os.hpp"

namespace mistlane::manifest {

std::optional<std::span<const std::uint8_t>> content_table::lookup(std::string_view key) const noexcept {
    for (const content_entry& entry : entries)
        if (entry.key == key) return entry.compressed;
    return std::nullopt;
}

namespace {

semver parse_build_version() {
    auto parsed = semver::parse(build::version);
    if (!parsed) {
        // The version is a constant of the build; reaching this means the
        // build itself is faulty, and there is no manifest without it.
        os::fatal("the build version is not a semantic version", build::version);
    }
    return *std::move(parsed);
}

}  // namespace

manifest create_manifest(const content_table& table, rgba_image default_icon, std::span<const rgba_image> icon_set) {
    manifest m;
    m.product_name = std::string(build::product_name);
    m.version_text = std::string(build::version);
    m.identifier = std::string(build::identifier);

    m.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

    m.package.name = std::string(build::product_name);
    m.package.version = parse_build_version();
    m.package.authors = "Mistlane";
    m.package.description = "Mistlane desktop shell";
    m.package.code_name = "mistlane-desktop";

    // The table and the icon refer to read-only data; only the spans are copied.
    m.content = table;
    m.default_window_icon = default_icon;
    m.window_icon_set = icon_set;

    m.security = security_settings{};          // no policy, no file protocol, direct bridge
    m.window_shell = window_shell_settings{};  // no windows, no tray, no global object

    m.permissions = make_permission_data();
    return m;
}

}  // namespace mistlane::manifest
