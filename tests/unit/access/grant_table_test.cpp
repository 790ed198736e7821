// Verifies the compiled-in permission data: the grant table's rows, their one
// entry each, the per-module sizes of the default sets, and which commands
// stay refused.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mistlane/manifest/permissions.hpp"

namespace mistlane::manifest {
namespace {

const permission_data& data() {
    static const auto d = make_permission_data();
    return *d;
}

std::string id_of(std::string_view module, std::string_view command) {
    return std::string(module) + "/" + std::string(command);
}

TEST(GrantTable, HasOneRowPerDefaultCommandWithTheSingleMainLocalEntry) {
    const auto& grants = data().grants;
    ASSERT_EQ(grants.size(), 92u);
    std::set<std::string> seen;
    for (const auto& row : grants) {
        const std::string id = id_of(row.module, row.command);
        SCOPED_TRACE(id);
        EXPECT_TRUE(seen.insert(id).second) << "duplicate row";
        EXPECT_TRUE(data().is_module_command(row.module, row.command));
        ASSERT_EQ(row.entries.size(), 1u);
        const grant_entry& e = row.entries[0];
        ASSERT_EQ(e.window_patterns.size(), 1u);
        EXPECT_EQ(e.window_patterns[0], "main");
        EXPECT_TRUE(e.webview_patterns.empty());
        EXPECT_EQ(e.origin, origin_kind::local);
        EXPECT_TRUE(e.url_pattern.empty());
        EXPECT_FALSE(e.scope.has_value());
        EXPECT_EQ(data().find_grant(row.module, row.command), &row);
    }
    EXPECT_TRUE(data().refusals.empty());
    EXPECT_TRUE(data().command_scopes.empty());
    EXPECT_TRUE(data().module_scopes.empty());
}

TEST(GrantTable, ExpandsTheCombinedSetModuleByModuleInOrder) {
    // Module runs in the order the rows were composed, with their sizes.
    std::vector<std::pair<std::string, std::size_t>> runs;
    for (const auto& row : data().grants) {
        if (runs.empty() || runs.back().first != row.module) runs.emplace_back(std::string(row.module), 0);
        ++runs.back().second;
    }
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"paths", 8},  {"events", 4},    {"windows", 28}, {"webviews", 4}, {"app", 8},
        {"images", 5}, {"resources", 1}, {"menus", 22},   {"tray", 12},
    };
    EXPECT_EQ(runs, expected);

    ASSERT_EQ(data().combined_default_set.size(), 9u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(data().combined_default_set[i], expected[i].first + "/defaults");
        const module_catalogue* m = data().find_module(expected[i].first);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->built_in);
        EXPECT_EQ(data().default_set_of(*m).size(), expected[i].second);
    }
}

TEST(GrantTable, CatalogueNamesAGrantAndARefusalForEveryCommand) {
    ASSERT_EQ(data().modules.size(), 10u);
    std::set<std::string> names;
    for (const auto& m : data().modules) {
        SCOPED_TRACE(std::string(m.name));
        const auto perms = data().permissions_of(m);
        ASSERT_EQ(perms.size(), m.commands.size() * 2);
        for (const auto& c : m.commands) {
            EXPECT_TRUE(names.insert("grant:" + id_of(m.name, c.name)).second);
            EXPECT_TRUE(names.insert("refuse:" + id_of(m.name, c.name)).second);
        }
        for (const auto& p : perms) EXPECT_EQ(names.count(p.name()), 1u) << p.name();
        for (const auto& p : data().default_set_of(m)) {
            EXPECT_EQ(p.effect, permission_effect::grant);
            EXPECT_NE(data().find_grant(p.module, p.command), nullptr) << p.name();
        }
    }
}

TEST(GrantTable, KeepsChangingAndOpenerCommandsOutOfTheGrants) {
    // Of windows and web views only the queries and the maximise toggle are
    // granted; every other command of theirs changes something.
    for (std::string_view module : {"windows", "webviews"}) {
        const module_catalogue* m = data().find_module(module);
        ASSERT_NE(m, nullptr);
        for (const auto& c : m->commands) {
            const std::string_view n = c.name;
            const bool query = n == "list" || n.starts_with("get-") || n.starts_with("is-");
            const bool allowed_change = module == "windows" && n == "toggle-maximise";
            const bool devtools = module == "webviews" && n == "toggle-devtools";
            SCOPED_TRACE(id_of(module, n));
            EXPECT_EQ(data().find_grant(module, n) != nullptr, query || allowed_change || devtools);
        }
    }
    const module_catalogue* opener = data().find_module("opener");
    ASSERT_NE(opener, nullptr);
    EXPECT_FALSE(opener->built_in);
    for (const auto& c : opener->commands) {
        EXPECT_FALSE(c.in_default_set);
        EXPECT_EQ(data().find_grant("opener", c.name), nullptr) << c.name;
    }
    const char* refused[][2] = {
        {"windows", "set-title"},
        {"windows", "show"},
        {"windows", "hide"},
        {"windows", "close"},
        {"windows", "create"},
        {"windows", "set-size"},
        {"windows", "set-icon"},
        {"windows", "set-background-colour"},
        {"webviews", "create"},
        {"webviews", "clear-browsing-data"},
        {"webviews", "set-zoom"},
        {"app", "show"},
        {"app", "hide"},
        {"app", "set-theme"},
        {"app", "get-default-window-icon"},
        {"app", "list-data-stores"},
        {"app", "remove-data-store"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(id_of(r[0], r[1]));
        EXPECT_TRUE(data().is_module_command(r[0], r[1]));
        EXPECT_EQ(data().find_grant(r[0], r[1]), nullptr);
    }
    EXPECT_EQ(data().find_grant("nothing", "get-title"), nullptr);
    EXPECT_FALSE(data().is_module_command("nothing", "get-title"));
}

}  // namespace
}  // namespace mistlane::manifest

namespace mistlane::manifest {
namespace {

// The command list in window-shell/access/COMMANDS.md documents every
// command of the catalogue and whether it is granted; it must say exactly
// what the compiled-in data holds.
TEST(GrantTable, CommandListDocumentsTheCatalogue) {
    std::ifstream doc(MISTLANE_COMMANDS_MD);
    ASSERT_TRUE(doc) << "cannot read " << MISTLANE_COMMANDS_MD;
    std::map<std::string, bool> documented;
    std::string line;
    while (std::getline(doc, line)) {
        // "| `module/command` | yes | ..." or "| `module/command` | no | ..."
        if (!line.starts_with("| `")) continue;
        const auto end = line.find('`', 3);
        ASSERT_NE(end, std::string::npos) << line;
        const std::string id = line.substr(3, end - 3);
        const std::string rest = line.substr(end + 1);
        ASSERT_TRUE(rest.starts_with(" | yes |") || rest.starts_with(" | no |")) << line;
        EXPECT_TRUE(documented.emplace(id, rest.starts_with(" | yes |")).second) << "listed twice: " << id;
    }
    std::map<std::string, bool> compiled;
    for (const auto& m : data().modules) {
        for (const auto& c : m.commands)
            compiled.emplace(id_of(m.name, c.name), data().find_grant(m.name, c.name) != nullptr);
    }
    ASSERT_FALSE(compiled.empty());
    EXPECT_EQ(documented, compiled);
}

}  // namespace
}  // namespace mistlane::manifest
