// Permission catalogue, grant table and the access check's settings.
//
// Everything here is constant data composed when the shell is compiled
// (permissions.cpp); make_permission_data() only hands out a record that
// refers to it. Nothing is read or changed at run time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mistlane/manifest/manifest.hpp"

namespace mistlane::manifest {

// One command of a module's catalogue. `in_default_set` puts its grant
// permission into the module's default set.
struct command_spec {
    std::string_view name;  // e.g. "get-title"
    bool in_default_set = false;
};

// A module of the window shell (or the system opener) and its commands.
// A command's bridge identifier is module name + "/" + command name.
struct module_catalogue {
    std::string_view name;         // wire name, e.g. "windows"
    std::string_view description;  // e.g. "windows"
    std::span<const command_spec> commands;
    bool built_in = true;  // one of the window shell's nine modules (false: system opener)
};

enum class permission_effect { grant, refuse };

// A named permission: grants or refuses exactly one command.
struct permission {
    std::string_view module;
    std::string_view command;
    permission_effect effect = permission_effect::grant;
    // "grant:windows/get-title" or "refuse:windows/get-title".
    std::string name() const;
};

enum class origin_kind { local, remote };

struct grant_entry {
    std::span<const std::string_view> window_patterns;   // glob patterns
    std::span<const std::string_view> webview_patterns;  // glob patterns
    origin_kind origin = origin_kind::local;
    std::string_view url_pattern;  // only for origin_kind::remote
    std::optional<std::uint32_t> scope;
};

// One row of the grant (or refusal) table: a module command and its entries.
struct grant_row {
    std::string_view module;
    std::string_view command;
    std::span<const grant_entry> entries;
};

struct scope_row {
    std::string_view module;
    std::string_view command;  // empty in the per-module table
    std::uint32_t id = 0;
    std::string_view value;
};

struct permission_data {
    // The ten catalogues: the nine built-in modules, then the system opener.
    std::span<const module_catalogue> modules;
    // Names of the module default sets that the combined default set lists,
    // in expansion order ("paths/defaults", "events/defaults", ...).
    std::span<const std::string_view> combined_default_set;
    std::string_view combined_default_set_name;  // "shell/defaults"
    // Rows in composition order.
    std::span<const grant_row> grants;
    std::span<const grant_row> refusals;
    std::span<const scope_row> command_scopes;
    std::span<const scope_row> module_scopes;

    const module_catalogue* find_module(std::string_view module) const noexcept;
    // The catalogue knows `module`/`command`.
    bool is_module_command(std::string_view module, std::string_view command) const noexcept;
    // The grant row of a module command, or null when none names it.
    const grant_row* find_grant(std::string_view module, std::string_view command) const noexcept;
    // Every named permission of a module: a grant and a refusal per command.
    std::vector<permission> permissions_of(const module_catalogue& module) const;
    // The permissions a module's default set lists.
    std::vector<permission> default_set_of(const module_catalogue& module) const;
};

// Separator between a module's name and a command's name in a bridge
// identifier.
inline constexpr char identifier_separator = '/';

std::shared_ptr<const permission_data> make_permission_data();

}  // namespace mistlane::manifest
