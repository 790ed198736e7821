#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "mistlane/os/os.hpp"

namespace mistlane::os {
namespace {

namespace fs = std::filesystem;

// Sets HOME to a fresh folder and clears the XDG variables; puts everything
// back afterwards.
class known_folders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            m_saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        std::random_device rd;
        m_home = (fs::temp_directory_path() / ("mistlane-home-" + std::to_string(rd()))).string();
        fs::create_directories(m_home);
        setenv("HOME", m_home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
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
        fs::remove_all(m_home, ignored);
    }
    static void set(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    std::string m_home;
};

TEST_F(known_folders, local_data_dir_uses_an_absolute_xdg_data_home_else_the_home_default) {
    struct row_t {
        const char* name;
        const char* xdg_data_home;
        std::string expected_relative_to_home;  // "" means exactly the XDG value
    };
    const row_t rows[] = {
        {"absolute", "/srv/data", ""},
        {"relative_ignored", "data", "/.local/share"},
        {"empty_ignored", "", "/.local/share"},
        {"unset", nullptr, "/.local/share"},
        // Paths are bytes on Linux: a name that is not UTF-8 is kept.
        {"not_utf8_kept", "/srv/caf\xE9", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set("XDG_DATA_HOME", row.xdg_data_home);
        auto dir = local_data_dir();
        ASSERT_TRUE(dir) << dir.error().description;
        EXPECT_EQ(*dir, row.expected_relative_to_home.empty() ? std::string(row.xdg_data_home)
                                                              : m_home + row.expected_relative_to_home);
    }
}

TEST_F(known_folders, download_dir_follows_the_user_dirs_file) {
    struct row_t {
        const char* name;
        const char* xdg_config_home;  // relative to HOME when not absolute
        const char* config_folder;    // where the file is written, relative to HOME
        const char* file;             // nullptr: no file
        std::string expected;         // relative to HOME when it starts with '~'
    };
    const row_t rows[] = {
        {"default_config_home", nullptr, ".config", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", "~/Dl"},
        {"no_file", nullptr, ".config", nullptr, "~/Downloads"},
        {"file_without_the_key", nullptr, ".config", "XDG_MUSIC_DIR=\"$HOME/M\"\n", "~/Downloads"},
        {"absolute_value", nullptr, ".config", "XDG_DOWNLOAD_DIR=\"/media/dl\"\n", "/media/dl"},
        {"custom_config_home", "ABS:cfg", "cfg", "XDG_DOWNLOAD_DIR=\"$HOME/Other\"\n", "~/Other"},
        {"relative_config_home_ignored", "cfg", ".config", "XDG_DOWNLOAD_DIR=\"$HOME/Rel\"\n", "~/Rel"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_home + "/.config");
        fs::remove_all(m_home + "/cfg");
        std::string config_home;
        if (row.xdg_config_home == nullptr) {
            unsetenv("XDG_CONFIG_HOME");
        } else if (std::string(row.xdg_config_home).rfind("ABS:", 0) == 0) {
            config_home = m_home + "/" + (row.xdg_config_home + 4);
            setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        } else {
            setenv("XDG_CONFIG_HOME", row.xdg_config_home, 1);
        }
        if (row.file != nullptr) {
            fs::create_directories(m_home + "/" + row.config_folder);
            std::ofstream(m_home + "/" + row.config_folder + "/user-dirs.dirs") << row.file;
        }
        auto dir = download_dir();
        ASSERT_TRUE(dir) << dir.error().description;
        const std::string expected = row.expected[0] == '~' ? m_home + row.expected.substr(1) : row.expected;
        EXPECT_EQ(*dir, expected);
    }
}

}  // namespace
}  // namespace mistlane::os
