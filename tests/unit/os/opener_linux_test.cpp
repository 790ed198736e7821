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
    };
    const row_t rows[] = {
        {"https", "https://example.com/a?b=c#d", false, true, ""},
        {"mailto", "mailto:ana@example.com?subject=Hi%20there", false, true, ""},
        {"launch_error_text_passes_through", "tel:+123", true, true, "No handler for tel"},
        {"nul_refused_before_any_call", std::string("https://a.example/\0evil", 23), false, false,
         "strings passed to WinAPI cannot contain NULs"},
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
            EXPECT_EQ(g_launched[0], row.address);
        }
    }
}

// The real GIO path, against a handler for a private scheme registered in a
// fresh XDG data folder: the address reaches the handler's command line, and
// an unknown scheme fails with GIO's own message.
class gio_launch : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            const char* v = std::getenv(name);
            m_saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        std::random_device rd;
        m_root = fs::temp_directory_path() / ("mistlane-gio-" + std::to_string(rd()));
        fs::create_directories(m_root / "data/applications");
        fs::create_directories(m_root / "config");
        m_out = m_root / "received";
        std::ofstream(m_root / "data/applications/mistlane-probe.desktop")
            << "[Desktop Entry]\nType=Application\nName=Probe\n"
            << "Exec=/bin/sh -c 'printf %s \"$1\" > " << m_out.string() << ".tmp && mv "
            << m_out.string() << ".tmp " << m_out.string() << "' sh %u\n"
            << "MimeType=x-scheme-handler/x-mistlane-probe;\nNoDisplay=true\n";
        std::ofstream(m_root / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/x-mistlane-probe=mistlane-probe.desktop\n";
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (m_root / "nothing").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_root / "nothing").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    fs::path m_root;
    fs::path m_out;
};

TEST_F(gio_launch, opens_in_the_registered_handler_and_reports_a_missing_one) {
    auto opener = make_system_opener();
    const std::string address = "x-mistlane-probe:hello?to=world";
    auto opened = opener->open(address);
    ASSERT_TRUE(opened) << opened.error().text;
    // The handler runs detached; wait for what it wrote, bounded.
    std::string received;
    for (int i = 0; i < 200 && received.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(m_out);
        std::stringstream s;
        s << in.rdbuf();
        received = s.str();
    }
    EXPECT_EQ(received, address);

    auto missing = opener->open("x-mistlane-nobody:here");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().text.empty());
    EXPECT_EQ(missing.error().os_code, 0);
}

}  // namespace
}  // namespace mistlane::os
