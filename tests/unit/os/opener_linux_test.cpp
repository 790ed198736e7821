#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linux/gio_opener.hpp"

namespace mistlane::os {
namespace {

namespace fs = std::filesystem;

// What the seam received.
std::vector<std::string> g_launched;
result<void, open_error> g_answer;

result<void, open_error> recording_launch(const char* uri) {
    g_launched.emplace_back(uri);
    return g_answer;
}

TEST(gio_opener, hands_the_whole_address_over_and_returns_the_outcome) {
    struct row_t {
        const char* name;
        std::string address;
        bool launch_fails;
        bool expect_call;
        std::string error_text;
        std::string handed_over = {};  // when it differs from the address
    };
    const row_t rows[] = {
        {"https", "https://example.com/a?b=c#d", false, true, ""},
        {"mailto", "mailto:ana@example.com?subject=Hi%20there", false, true, ""},
        {"launch_error_text_passes_through", "tel:+123", true, true, "No handler for tel"},
        {"nul_refused_before_any_call", std::string("https://a.example/\0evil", 23), false, false,
         "strings passed to WinAPI cannot contain NULs"},
        {"split_characters_encoded", "tel:+1\" /injected \"second arg", false, true, "",
         "tel:+1%22%20/injected%20%22second%20arg"},
        {"unsafe_host_refused_before_any_call", "http://a{b,c}.example/", false, false,
         "the address's host holds characters that a command line could split on"},
    };
    auto opener = detail::make_gio_opener(&recording_launch);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_launched.clear();
        g_answer = row.launch_fails ? result<void, open_error>(unexpected{open_error{row.error_text, 0}})
                                    : result<void, open_error>();
        auto opened = opener->open(row.address);
        EXPECT_EQ(opened.has_value(), row.error_text.empty());
        if (!opened) {
            EXPECT_EQ(opened.error().text, row.error_text);
            EXPECT_EQ(opened.error().os_code, 0);
        }
        ASSERT_EQ(g_launched.size(), row.expect_call ? 1u : 0u);
        if (row.expect_call) {
            EXPECT_EQ(g_launched[0], row.handed_over.empty() ? row.address : row.handed_over);
        }
    }
}

// The real GIO path, against handlers for private schemes registered in a
// fresh XDG data folder: the address reaches the handler's command line, and
// an unknown scheme fails with GIO's own message. GIO reads the XDG folders
// once per process, so the folder is made once for all tests here.
class gio_launch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            const char* v = std::getenv(name);
            saved().push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        std::random_device rd;
        root() = fs::temp_directory_path() / ("mistlane-gio-" + std::to_string(rd()));
        fs::create_directories(root() / "data/applications");
        fs::create_directories(root() / "config");
        const fs::path out = root() / "received";
        std::ofstream(root() / "data/applications/mistlane-probe.desktop")
            << "[Desktop Entry]\nType=Application\nName=Probe\n"
            << "Exec=/bin/sh -c 'printf %%s \"$1\" > " << out.string() << ".tmp && mv " << out.string() << ".tmp "
            << out.string() << "' sh %u\n"
            << "MimeType=x-scheme-handler/x-mistlane-probe;\nNoDisplay=true\n";
        // Writes what it sees of two variables, "unset" for a missing one.
        const fs::path env_out = root() / "env";
        std::ofstream(root() / "data/applications/mistlane-env.desktop")
            << "[Desktop Entry]\nType=Application\nName=Env probe\n"
            << "Exec=/bin/sh -c 'printf \"%%s %%s\" \"${MISTLANE_TEST_OWN-unset}\" \"${MISTLANE_TEST_USERS-unset}\" > "
            << env_out.string() << ".tmp && mv " << env_out.string() << ".tmp " << env_out.string() << "' sh %u\n"
            << "MimeType=x-scheme-handler/x-mistlane-env;\nNoDisplay=true\n";
        // Writes what its stderr is, after complaining on it.
        const fs::path fd_out = root() / "stderr-of-handler";
        std::ofstream(root() / "data/applications/mistlane-fd.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stderr probe\n"
            << "Exec=/bin/sh -c 'echo handler complaint >&2; readlink /proc/self/fd/2 > " << fd_out.string()
            << ".tmp && mv " << fd_out.string() << ".tmp " << fd_out.string() << "' sh %u\n"
            << "MimeType=x-scheme-handler/x-mistlane-fd;\nNoDisplay=true\n";
        std::ofstream(root() / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/x-mistlane-probe=mistlane-probe.desktop\n"
            << "x-scheme-handler/x-mistlane-env=mistlane-env.desktop\n"
            << "x-scheme-handler/x-mistlane-fd=mistlane-fd.desktop\n";
        setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root() / "nothing").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root() / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root() / "nothing").c_str(), 1);
    }
    static void TearDownTestSuite() {
        for (const auto& [name, value] : saved()) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        fs::remove_all(root(), ignored);
    }
    static std::vector<std::pair<std::string, std::optional<std::string>>>& saved() {
        static std::vector<std::pair<std::string, std::optional<std::string>>> values;
        return values;
    }
    static fs::path& root() {
        static fs::path path;
        return path;
    }
    // What a handler wrote to `name` under the root, waited for (bounded):
    // handlers run detached.
    static std::string written(const char* name) {
        std::string text;
        for (int i = 0; i < 200 && text.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream in(root() / name);
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
        }
        return text;
    }
};

TEST_F(gio_launch, opens_in_the_registered_handler_and_reports_a_missing_one) {
    auto opener = make_system_opener();
    const std::string address = "x-mistlane-probe:hello?to=world";
    auto opened = opener->open(address);
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_EQ(written("received"), address);

    // Not GIO's "Operation not supported": what is missing, in words.
    auto missing = opener->open("x-mistlane-nobody:here");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "no program is set up for x-mistlane-nobody: addresses");
    EXPECT_EQ(missing.error().os_code, 0);
}

// The handler's complaints do not land on our stderr: it gets /dev/null.
TEST_F(gio_launch, the_handler_gets_no_stderr_of_ours) {
    auto opened = make_system_opener()->open("x-mistlane-fd:look");
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_EQ(written("stderr-of-handler"), "/dev/null\n");
}

// A variable the shell sets for itself stays out of the handler's
// environment; one the user set is neither overridden nor withheld.
TEST_F(gio_launch, the_handler_does_not_inherit_what_the_shell_set_for_itself) {
    setenv("MISTLANE_TEST_USERS", "users", 1);

    EXPECT_TRUE(set_own_environment_variable("MISTLANE_TEST_OWN", "own"));
    EXPECT_FALSE(set_own_environment_variable("MISTLANE_TEST_USERS", "shells"));
    EXPECT_STREQ(std::getenv("MISTLANE_TEST_OWN"), "own");
    EXPECT_STREQ(std::getenv("MISTLANE_TEST_USERS"), "users");

    auto opened = make_system_opener()->open("x-mistlane-env:look");
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_EQ(written("env"), "unset users");
    unsetenv("MISTLANE_TEST_OWN");
    unsetenv("MISTLANE_TEST_USERS");
}

}  // namespace
}  // namespace mistlane::os
