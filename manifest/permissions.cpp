// The permission catalogue and the grant table, composed at compile time.
//
// Each module lists its commands; a command marked as in the default set
// puts its grant permission into the module's default set. The shell's one
// grant names the combined default set for the window pattern "main" and
// local pages; the grant table below is that set expanded, module by module
// in the fixed expansion order, into one row per command. Every count and
// property the rest of the shell relies on is checked by static_assert, so a
// catalogue edit that breaks them does not compile.
#include "mistlane/manifest/permissions.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace mistlane::manifest {
namespace {

// Both names only set in_default_set. A refused command gets no refusal record; it just has no row
// in the grant table, while it stays in the catalogue and so still counts as a known command.
constexpr bool granted = true;
constexpr bool refused = false;

// ---- Catalogue ----------------------------------------------------------

constexpr command_spec app_commands[] = {
    {"get-name", granted},
    {"get-version", granted},
    {"get-identifier", granted},
    {"get-packaging-kind", granted},
    {"get-shell-version", granted},
    {"supports-multiple-windows", granted},
    {"add-event-listener", granted},
    {"remove-event-listener", granted},
    {"show", refused},
    {"hide", refused},
    {"set-theme", refused},
    {"get-default-window-icon", refused},
    {"list-data-stores", refused},
    {"remove-data-store", refused},
};

// All four are in the default set. Marking one more command as granted here means raising the
// count asserted for this module and the total of 92 as well.
constexpr command_spec events_commands[] = {
    {"emit", granted},
    {"emit-to", granted},
    {"listen", granted},
    {"unlisten", granted},
};

constexpr command_spec images_commands[] = {
    {"from-bytes", granted}, {"from-path", granted}, {"from-pixels", granted},
    {"get-pixels", granted}, {"get-size", granted},
};

constexpr command_spec menus_commands[] = {
    {"new", granted},
    {"append", granted},
    {"prepend", granted},
    {"insert", granted},
    {"remove", granted},
    {"remove-at", granted},
    {"get-items", granted},
    {"get-item", granted},
    {"popup", granted},
    {"set-as-app-menu", granted},
    {"set-as-window-menu", granted},
    {"set-as-window-list-menu", granted},
    {"set-as-help-menu", granted},
    {"get-text", granted},
    {"set-text", granted},
    {"is-enabled", granted},
    {"set-enabled", granted},
    {"set-accelerator", granted},
    {"is-checked", granted},
    {"set-checked", granted},
    {"set-icon", granted},
    {"set-native-icon", granted},
};

constexpr command_spec paths_commands[] = {
    {"join", granted},     {"normalise", granted}, {"resolve", granted},     {"dirname", granted},
    {"basename", granted}, {"extname", granted},   {"is-absolute", granted}, {"known-folder", granted},
};

constexpr command_spec resources_commands[] = {
    {"close", granted},
};

constexpr command_spec tray_commands[] = {
    {"new", granted},
    {"find", granted},
    {"remove", granted},
    {"set-icon", granted},
    {"set-menu", granted},
    {"set-tooltip", granted},
    {"set-title", granted},
    {"set-visible", granted},
    {"set-icon-folder", granted},
    {"set-icon-template", granted},
    {"set-menu-on-left-click", granted},
    {"get-bounds", granted},
};

// The first four entries enter the default set. The thirteen after them are known to
// is_module_command() but have no row, so find_grant() over the static table gives null for them.
constexpr command_spec webviews_commands[] = {
    {"list", granted},
    {"get-position", granted},
    {"get-size", granted},
    {"toggle-devtools", granted},
    {"create", refused},
    {"create-window", refused},
    {"set-position", refused},
    {"set-size", refused},
    {"set-focus", refused},
    {"set-zoom", refused},
    {"set-background-colour", refused},
    {"reparent", refused},
    {"show", refused},
    {"hide", refused},
    {"close", refused},
    {"print", refused},
    {"clear-browsing-data", refused},
};

// Names such as "show" or "set-size" also occur under "webviews". That is allowed, since names
// need to be unique only within one module and look-ups go by module and command together.
constexpr command_spec windows_commands[] = {
    {"list", granted},
    {"get-inner-position", granted},
    {"get-outer-position", granted},
    {"get-inner-size", granted},
    {"get-outer-size", granted},
    {"get-current-monitor", granted},
    {"get-primary-monitor", granted},
    {"get-available-monitors", granted},
    {"get-monitor-at-point", granted},
    {"get-scale-factor", granted},
    {"get-cursor-position", granted},
    {"get-title", granted},
    {"get-theme", granted},
    {"is-always-on-top", granted},
    {"is-closable", granted},
    {"is-decorated", granted},
    {"is-enabled", granted},
    {"is-focused", granted},
    {"is-fullscreen", granted},
    {"is-maximisable", granted},
    {"is-maximised", granted},
    {"is-minimisable", granted},
    {"is-minimised", granted},
    {"is-resizable", granted},
    {"is-visible", granted},
    {"get-activity-name", granted},
    {"get-scene-identifier", granted},
    {"toggle-maximise", granted},
    {"create", refused},
    {"show", refused},
    {"hide", refused},
    {"close", refused},
    {"destroy", refused},
    {"set-title", refused},
    {"set-position", refused},
    {"set-size", refused},
    {"set-min-size", refused},
    {"set-max-size", refused},
    {"centre", refused},
    {"set-focus", refused},
    {"maximise", refused},
    {"unmaximise", refused},
    {"minimise", refused},
    {"unminimise", refused},
    {"set-fullscreen", refused},
    {"set-always-on-top", refused},
    {"set-decorated", refused},
    {"set-resizable", refused},
    {"set-closable", refused},
    {"set-enabled", refused},
    {"set-background-colour", refused},
    {"set-icon", refused},
    {"set-theme", refused},
    {"set-zoom", refused},
    {"start-dragging", refused},
    {"request-attention", refused},
    {"set-cursor-visible", refused},
    {"set-skip-taskbar", refused},
    {"print", refused},
};

// This module is marked as not built in, so catalogue_is_sound() stops the build if one of these
// becomes granted.
constexpr command_spec opener_commands[] = {
    {"open-address", refused},
    {"open-path", refused},
    {"reveal-path", refused},
};

// Catalogue order: the nine built-in modules alphabetically by description,
// then the system opener.
constexpr module_catalogue catalogue[] = {
    {"app", "application information", app_commands, true},
    {"events", "events", events_commands, true},
    {"images", "images", images_commands, true},
    {"menus", "menus", menus_commands, true},
    {"paths", "paths", paths_commands, true},
    {"resources", "resources", resources_commands, true},
    {"tray", "tray icons", tray_commands, true},
    {"webviews", "web views", webviews_commands, true},
    {"windows", "windows", windows_commands, true},
    {"opener", "system opener", opener_commands, false},
};

// The combined default set, in the order in which it expands.
constexpr std::string_view combined_defaults[] = {
    "paths/defaults",  "events/defaults",    "windows/defaults", "webviews/defaults", "app/defaults",
    "images/defaults", "resources/defaults", "menus/defaults",   "tray/defaults",
};

// ---- Composition ----------------------------------------------------------

constexpr const module_catalogue* module_named(std::string_view name) {
    // The loop takes a reference, so the returned pointer is to the static catalogue element and
    // not to a copy that ends with the loop.
    for (const auto& m : catalogue) {
        if (m.name == name) return &m;
    }
    // Dereferencing this null during constant evaluation is a compile error, so a misspelt name in
    // one of the static_asserts below cannot pass unnoticed.
    return nullptr;
}

// "paths/defaults" -> the "paths" catalogue.
constexpr const module_catalogue* module_of_set(std::string_view set_name) {
    const auto slash = set_name.find(identifier_separator);
    // For "paths/defaults" the separator is at 5, the text from 6 on is "defaults" and the first
    // five characters name the module. The comparison covers the whole remainder, so
    // "paths/defaults/x" gives null.
    if (slash == std::string_view::npos || set_name.substr(slash + 1) != "defaults") return nullptr;
    return module_named(set_name.substr(0, slash));
}

constexpr std::size_t default_count(const module_catalogue& m) {
    std::size_t n = 0;
    for (const auto& c : m.commands) n += c.in_default_set ? 1 : 0;
    return n;
}

constexpr std::size_t expanded_count() {
    std::size_t n = 0;
    // The pointer is not tested: a set name without a module makes this expression non-constant,
    // and grant_count then fails to compile. A set listed twice would be counted twice here and
    // caught later by rows_are_distinct().
    for (auto set : combined_defaults) n += default_count(*module_of_set(set));
    return n;
}

constexpr std::string_view main_window_pattern[] = {"main"};

// The one entry every row carries: window "main", no web view pattern, local
// pages, no scope.
constexpr grant_entry main_local_entry[] = {
    {main_window_pattern, {}, origin_kind::local, {}, std::nullopt},
};

// The array type needs its size before any row exists, so the sets are walked twice: once to
// count, once in compose_grants() to fill. Both walks must use the same condition.
constexpr std::size_t grant_count = expanded_count();

// Rows come out in expansion order, not sorted: paths fills rows 0 to 7, events 8 to 11, windows
// 12 to 39, and tray ends at 91. Look-up order is kept apart in grant_index.
constexpr std::array<grant_row, grant_count> compose_grants() {
    std::array<grant_row, grant_count> rows{};
    std::size_t i = 0;
    for (auto set : combined_defaults) {
        const module_catalogue& m = *module_of_set(set);
        for (const auto& c : m.commands) {
            // The index moves on only for granted commands, so it ends at grant_count. Writing
            // past the end would be rejected in constant evaluation.
            if (c.in_default_set) rows[i++] = grant_row{m.name, c.name, main_local_entry};
        }
    }
    return rows;
}

// Static storage matters twice: find_grant() returns pointers into this table, and it recognises
// the table by its address.
constexpr auto grant_table = compose_grants();

// Orders by module, then by command, and ignores the entries. The sort, the binary search and the
// distinctness check must all share this order, or look-ups would miss rows that exist.
constexpr bool row_less(const grant_row& a, const grant_row& b) {
    return a.module != b.module ? a.module < b.module : a.command < b.command;
}

// Positions of the grant table's rows ordered by module command, for look-up
// by binary search.
constexpr auto grant_index = [] {
    // Starts as 0, 1, 2 and so on, and is then permuted while the table stays put. The smallest
    // pair is app "add-event-listener", which is row 50 of the table, so the first element becomes
    // 50; the next is "get-identifier", row 46.
    std::array<std::size_t, grant_count> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is not stable, but since rows_are_distinct() holds, there is only one possible
    // result.
    std::sort(order.begin(), order.end(),
              [](std::size_t a, std::size_t b) { return row_less(grant_table[a], grant_table[b]); });
    return order;
}();

// ---- Compile-time checks ----------------------------------------------------

constexpr bool catalogue_is_sound() {
    for (const auto& m : catalogue) {
        // module_of_set() cuts at the first separator, so a module name containing one would be
        // split in the wrong place.
        if (m.name.find(identifier_separator) != std::string_view::npos) return false;
        for (std::size_t i = 0; i < m.commands.size(); ++i) {
            if (m.commands[i].name.empty()) return false;
            // With no separator in either part, the text built by permission::name() can be split
            // back into module and command in just one way.
            if (m.commands[i].name.find(identifier_separator) != std::string_view::npos) return false;
            // Starting at i + 1 compares each pair once and never a command with itself. Two equal
            // names would yield two permissions with the same text.
            for (std::size_t j = i + 1; j < m.commands.size(); ++j) {
                if (m.commands[i].name == m.commands[j].name) return false;
            }
        }
        // Only the nine built-in modules contribute to the default sets.
        if (!m.built_in && default_count(m) != 0) return false;
    }
    // The look-ups by name return the first match, so a second module of the same name could never
    // be reached.
    for (std::size_t i = 0; i < std::size(catalogue); ++i) {
        for (std::size_t j = i + 1; j < std::size(catalogue); ++j) {
            if (catalogue[i].name == catalogue[j].name) return false;
        }
    }
    for (auto set : combined_defaults) {
        // The null test has to come first, as the right-hand side dereferences the result.
        if (module_of_set(set) == nullptr || !module_of_set(set)->built_in) return false;
    }
    return true;
}

constexpr bool rows_are_distinct() {
    for (std::size_t i = 1; i < grant_index.size(); ++i) {
        // Neighbours in sorted order must be strictly ascending. Equal rows would stand side by
        // side and compare as not less, so checking neighbours is enough to rule out duplicates
        // anywhere.
        if (!row_less(grant_table[grant_index[i - 1]], grant_table[grant_index[i]])) return false;
    }
    return true;
}

static_assert(catalogue_is_sound());
// Together with the distinct rows this means that each built-in module's set is named exactly
// once: a repeated set would produce equal rows.
static_assert(std::size(combined_defaults) == 9);
// In expansion order: 8 + 4 + 28 + 4 + 8 + 5 + 1 + 22 + 12 = 92.
static_assert(grant_count == 92);
static_assert(rows_are_distinct());
// The counts per module catch edits that cancel out in the total, such as granting one command in
// "app" while refusing one in "menus".
static_assert(default_count(*module_named("app")) == 8);
static_assert(default_count(*module_named("events")) == 4);
static_assert(default_count(*module_named("images")) == 5);
static_assert(default_count(*module_named("menus")) == 22);
static_assert(default_count(*module_named("paths")) == 8);
static_assert(default_count(*module_named("resources")) == 1);
static_assert(default_count(*module_named("tray")) == 12);
static_assert(default_count(*module_named("webviews")) == 4);
static_assert(default_count(*module_named("windows")) == 28);
static_assert(default_count(*module_named("opener")) == 0);

}  // namespace

// Gives for example "grant:windows/set-title" or "refuse:windows/set-title"; an effect other than
// grant is written as a refusal.
std::string permission::name() const {
    std::string out = effect == permission_effect::grant ? "grant:" : "refuse:";
    out.append(module);
    out.push_back(identifier_separator);
    out.append(command);
    return out;
}

// Returns a pointer to the element inside the record's module list, or null for an unknown name.
const module_catalogue* permission_data::find_module(std::string_view module) const noexcept {
    for (const auto& m : modules) {
        if (m.name == module) return &m;
    }
    return nullptr;
}

// Says whether a command exists, not whether it may be called: for windows "set-title" this is
// true while the static table holds no grant. An unknown module gives false.
bool permission_data::is_module_command(std::string_view module, std::string_view command) const noexcept {
    const module_catalogue* m = find_module(module);
    if (m == nullptr) return false;
    return std::any_of(m->commands.begin(), m->commands.end(),
                       [&](const command_spec& c) { return c.name == command; });
}

const grant_row* permission_data::find_grant(std::string_view module, std::string_view command) const noexcept {
    // The record is only ever built over the static table, whose ordered
    // index is used here; a hand-built record falls back to a linear scan.
    if (grants.data() == grant_table.data()) {
        // The entries stay empty because row_less() never reads them.
        const grant_row key{module, command, {}};
        const auto it = std::lower_bound(grant_index.begin(), grant_index.end(), key,
                                         [](std::size_t i, const grant_row& k) { return row_less(grant_table[i], k); });
        // The end is reached when the key sorts after the last row. The greatest row is windows
        // "toggle-maximise", so windows "unmaximise" ends here, and the iterator must not be
        // dereferenced.
        if (it == grant_index.end()) return nullptr;
        const grant_row& row = grants[*it];
        // The search yields the first row not less than the key, which may be a different one:
        // windows "set-title" lands on "toggle-maximise". Only an exact match counts as a grant.
        return row.module == module && row.command == command ? &row : nullptr;
    }
    for (const auto& row : grants) {
        if (row.module == module && row.command == command) return &row;
    }
    return nullptr;
}

// Each command yields its grant followed by its refusal, whatever its default flag, so the 17 web
// view commands give 34 permissions.
std::vector<permission> permission_data::permissions_of(const module_catalogue& module) const {
    std::vector<permission> out;
    out.reserve(module.commands.size() * 2);
    for (const auto& c : module.commands) {
        out.push_back({module.name, c.name, permission_effect::grant});
        out.push_back({module.name, c.name, permission_effect::refuse});
    }
    return out;
}

// Applies the same condition as compose_grants(), in catalogue order. The result is empty for a
// module that grants nothing by default, such as "opener".
std::vector<permission> permission_data::default_set_of(const module_catalogue& module) const {
    std::vector<permission> out;
    for (const auto& c : module.commands) {
        if (c.in_default_set) out.push_back({module.name, c.name, permission_effect::grant});
    }
    return out;
}

std::shared_ptr<const permission_data> make_permission_data() {
    auto data = std::make_shared<permission_data>();
    data->modules = catalogue;
    data->combined_default_set = combined_defaults;
    // This is a label for the whole set and not one of the sets that module_of_set() can resolve,
    // as no module is called "shell".
    data->combined_default_set_name = "shell/defaults";
    // The record must view the static table itself. With a copy, the address test in find_grant()
    // would fail and each look-up would become a linear scan.
    data->grants = grant_table;
    // The shell's grants name no refusal and no scope.
    data->refusals = {};
    data->command_scopes = {};
    data->module_scopes = {};
    return data;
}

}  // namespace mistlane::manifest
