#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/user_dirs.hpp"

namespace mistlane::os::detail {
namespace {

struct user_dirs_row {
    const char* name;
    std::string file;
    std::optional<std::string> download;
};

TEST(user_dirs, reads_the_download_folder_like_xdg_user_dirs) {
    const user_dirs_row rows[] = {
        {"generated_file",
         "# This file is written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
         "/home/ana/Downloads"},
        {"localised_name", "XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9\x63hargements\"\n",
         "/home/ana/T\xC3\xA9l\xC3\xA9\x63hargements"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/data/dl\"", "/data/dl"},
        {"blanks_around", "  XDG_DOWNLOAD_DIR = \"$HOME/dl\"  \n", "/home/ana/dl"},
        {"escapes", "XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\" \\$c\"\n", "/home/ana/a \"b\" $c"},
        {"trailing_slash", "XDG_DOWNLOAD_DIR=\"$HOME/dl/\"\n", "/home/ana/dl"},
        {"home_itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/ana"},
        {"last_line_wins", "XDG_DOWNLOAD_DIR=\"/one\"\nXDG_DOWNLOAD_DIR=\"/two\"\n", "/two"},
        {"relative_value_ignored", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
        {"other_variable_in_value", "XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", std::nullopt},
        {"unquoted_ignored", "XDG_DOWNLOAD_DIR=$HOME/dl\n", std::nullopt},
        {"unterminated_ignored", "XDG_DOWNLOAD_DIR=\"$HOME/dl\n", std::nullopt},
        {"commented_out", "# XDG_DOWNLOAD_DIR=\"/x\"\n", std::nullopt},
        {"longer_key_not_matched", "XDG_DOWNLOAD_DIRS=\"/x\"\n", std::nullopt},
        {"missing", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
        {"empty_file", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(user_dir_from(row.file, "XDG_DOWNLOAD_DIR", "/home/ana"), row.download);
    }
}

}  // namespace
}  // namespace mistlane::os::detail
