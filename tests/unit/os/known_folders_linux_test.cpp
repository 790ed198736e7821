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
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const char* v = std::getenv(name);
            m_saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        std::random_device rd;
        m_home = (fs::temp_directory_path() / ("mistlane-home-" + std::to_string(rd()))).string();
        fs::create_directories(m_home);
        setenv("HOME", m_home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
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

TEST_F(known_folders, local_cache_dir_uses_an_absolute_xdg_cache_home_else_the_home_default) {
    struct row_t {
        const char* name;
        const char* xdg_cache_home;
        std::string expected_relative_to_home;  // "" means exactly the XDG value
    };
    const row_t rows[] = {
        {"absolute", "/var/cache/someone", ""},
        {"relative_ignored", "cache", "/.cache"},
        {"empty_ignored", "", "/.cache"},
        {"unset", nullptr, "/.cache"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set("XDG_CACHE_HOME", row.xdg_cache_home);
        auto dir = local_cache_dir();
        ASSERT_TRUE(dir) << dir.error().description;
        EXPECT_EQ(*dir, row.expected_relative_to_home.empty() ? std::string(row.xdg_cache_home)
                                                              : m_home + row.expected_relative_to_home);
    }
}

// The old cache folder inside the profile, in each state it can be found in.
TEST_F(known_folders, move_folder_once_moves_or_removes_the_old_folder_and_keeps_what_it_points_to) {
    enum class old_kind { none, folder, link_to_folder };
    struct row_t {
        const char* name;
        old_kind old;
        bool new_exists;
        folder_move expected;
        const char* found_in_new;  // a file that must be in the new folder afterwards, or nullptr
    };
    const row_t rows[] = {
        {"no_old_folder", old_kind::none, false, folder_move::nothing_to_move, nullptr},
        {"no_old_folder_new_kept", old_kind::none, true, folder_move::nothing_to_move, "current"},
        {"moved_with_its_contents", old_kind::folder, false, folder_move::moved, "sub/entry"},
        {"new_already_there_old_removed", old_kind::folder, true, folder_move::removed, "current"},
        {"a_link_is_moved_as_a_link", old_kind::link_to_folder, false, folder_move::moved, nullptr},
        {"a_link_is_removed_not_followed", old_kind::link_to_folder, true, folder_move::removed, "current"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path root = fs::path(m_home) / row.name;
        const fs::path from = root / "data/app/cache";
        const fs::path to = root / "cache/app";  // its parent does not exist yet unless new_exists
        const fs::path outside = root / "elsewhere";
        fs::create_directories(root / "data/app");
        fs::create_directories(outside);
        std::ofstream(outside / "keep") << "not ours";
        if (row.old == old_kind::folder) {
            fs::create_directories(from / "sub");
            std::ofstream(from / "sub/entry") << "cached";
            // A link inside the old folder: removing the folder must not
            // follow it.
            fs::create_directory_symlink(outside, from / "link");
        } else if (row.old == old_kind::link_to_folder) {
            fs::create_directory_symlink(outside, from);
        }
        if (row.new_exists) {
            fs::create_directories(to);
            std::ofstream(to / "current") << "newer";
        }

        auto moved = move_folder_once(from.string(), to.string());
        ASSERT_TRUE(moved) << moved.error().description;
        EXPECT_EQ(*moved, row.expected);
        EXPECT_FALSE(fs::exists(fs::symlink_status(from))) << "the old folder is still there";
        if (row.found_in_new != nullptr) {
            EXPECT_TRUE(fs::exists(to / row.found_in_new));
        }
        if (row.new_exists) {
            EXPECT_FALSE(fs::exists(to / "sub"));
        }
        // Nothing a link pointed to was touched.
        EXPECT_TRUE(fs::exists(outside / "keep"));
        if (row.old == old_kind::link_to_folder && row.expected == folder_move::moved) {
            EXPECT_TRUE(fs::is_symlink(to));
        }
    }
}

TEST_F(known_folders, move_folder_once_reports_what_it_could_not_do) {
    // The new folder's parent is a regular file: it cannot be made, and the
    // old folder stays as it was.
    const fs::path from = fs::path(m_home) / "old";
    fs::create_directories(from);
    std::ofstream(fs::path(m_home) / "file") << "x";
    auto moved = move_folder_once(from.string(), (fs::path(m_home) / "file/new").string());
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().description.find("failed to create folder"), std::string::npos)
        << moved.error().description;
    EXPECT_TRUE(fs::is_directory(from));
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
