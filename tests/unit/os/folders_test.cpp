// create_dirs on the real file system, in a fresh temporary folder.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "mistlane/os/os.hpp"

namespace mistlane::os {
namespace {

namespace fs = std::filesystem;

class create_dirs_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        m_root = fs::temp_directory_path() / ("mistlane-os-test-" + std::to_string(rd()));
        fs::remove_all(m_root);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    static std::string utf8(const fs::path& p) {
        const std::u8string s = p.u8string();
        return std::string(s.begin(), s.end());
    }
    static fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
    std::string path(const std::string& relative) const { return utf8(m_root / from_utf8(relative)); }
    fs::path m_root;
};

TEST_F(create_dirs_test, creates_every_missing_parent_and_accepts_existing_folders) {
    struct row_t {
        const char* name;
        std::string relative;
        std::string check;
    };
    const row_t rows[] = {
        {"three_new_levels", "a/b/c", "a/b/c"},
        {"again_already_there", "a/b/c", "a/b/c"},
        {"below_an_existing_one", "a/b/d", "a/b/d"},
        {"trailing_separator", "e/f/", "e/f"},
        {"doubled_separator", "g//h", "g/h"},
        {"non_ascii_name", "app.mistlane.desktop/\xC3\xA9t\xC3\xA9", "app.mistlane.desktop"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = create_dirs(path(row.relative));
        ASSERT_TRUE(made) << made.error().description;
        EXPECT_TRUE(fs::is_directory(m_root / from_utf8(row.check)));
    }
    EXPECT_TRUE(fs::is_directory(m_root / from_utf8("app.mistlane.desktop/\xC3\xA9t\xC3\xA9")));
}

TEST_F(create_dirs_test, a_file_in_the_way_is_an_error_naming_the_folder_and_the_os_error) {
    ASSERT_TRUE(create_dirs(path("x")));
    { std::ofstream(m_root / "x" / "file") << "not a folder"; }
    struct row_t {
        const char* name;
        std::string relative;
    };
    const row_t rows[] = {{"file_itself", "x/file"}, {"below_the_file", "x/file/sub/deeper"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = create_dirs(path(row.relative));
        ASSERT_FALSE(made);
        const std::string& text = made.error().description;
        EXPECT_EQ(text.rfind("failed to create folder " + path("x/file") + ": ", 0), 0u) << text;
        EXPECT_NE(text.find(" (os error "), std::string::npos) << text;
    }
    EXPECT_FALSE(create_dirs(""));
}

}  // namespace
}  // namespace mistlane::os
