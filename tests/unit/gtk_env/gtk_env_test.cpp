#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gtk_downloads.hpp"
#include "gtk_settings.hpp"

namespace mistlane::shell::gtk {
namespace {

// The proposed name copied into a buffer of exactly its size, so a read
// past its end is caught by the sanitizers.
std::string safe(const std::string& proposed) {
    auto buffer = std::make_unique<char[]>(proposed.size());
    std::copy(proposed.begin(), proposed.end(), buffer.get());
    return safe_download_name(std::string_view(buffer.get(), proposed.size()));
}

TEST(DownloadName, IsOnePlainVisibleName) {
    struct row {
        const char* name;
        std::string proposed;
        std::string saved;
    };
    const row rows[] = {
        {"plain", "report.pdf", "report.pdf"},
        {"spaces inside kept", "annual report 2026.pdf", "annual report 2026.pdf"},
        {"non-ASCII kept", "Übersicht – März.xlsx", "Übersicht – März.xlsx"},
        {"parent folders", "../../evil.sh", "evil.sh"},
        {"absolute path", "/etc/passwd", "passwd"},
        {"backslashes", "..\\..\\Windows\\win.ini", "win.ini"},
        {"trailing separator", "folder/", "download"},
        {"dot", ".", "download"},
        {"dot dot", "..", "download"},
        {"dots only", ".....", "download"},
        {"hidden name", ".bashrc", "bashrc"},
        {"dot and blanks first", " . .profile ", "profile"},
        {"empty", "", "download"},
        {"control characters",
         std::string("a\nb\tc\x01\x7f"
                     "d.txt"),
         "abcd.txt"},
        {"NUL inside", std::string("evil\0.sh", 8), "evil.sh"},
        {"blanks around", "  notes.txt  ", "notes.txt"},
        {"invalid UTF-8", std::string("caf\xC3.txt"), "caf\xEF\xBF\xBD.txt"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(safe(r.proposed), r.saved);
    }
}

TEST(DownloadName, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
    struct row {
        const char* name;
        std::string proposed;
        std::string ext;
    };
    std::string umlauts;
    for (int i = 0; i < 150; ++i) umlauts += "\xC3\xBC";  // 300 bytes of "ü"
    const row rows[] = {
        {"ASCII", std::string(400, 'a') + ".tar", ".tar"},
        {"two-byte characters", umlauts + ".txt", ".txt"},
        {"no extension", std::string(300, 'b'), ""},
        {"an extension too long to keep", "x." + std::string(300, 'c'), ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string got = safe(r.proposed);
        EXPECT_LE(got.size(), max_download_name_bytes);
        EXPECT_GE(got.size(), max_download_name_bytes - 1);  // cut at a character, not earlier
        EXPECT_EQ(got.substr(got.size() - r.ext.size()), r.ext);
        EXPECT_EQ(got.compare(0, 1, r.proposed, 0, 1), 0);
        EXPECT_TRUE(g_utf8_validate(got.data(), static_cast<gssize>(got.size()), nullptr));
    }
}

TEST(DownloadName, UniqueNameIsTheFirstFreeNumber) {
    struct row {
        const char* name;
        std::string wanted;
        std::set<std::string> taken;
        std::string chosen;
    };
    const row rows[] = {
        {"free", "report.txt", {}, "report.txt"},
        {"taken once", "report.txt", {"report.txt"}, "report (1).txt"},
        {"a gap is filled", "report.txt", {"report.txt", "report (2).txt"}, "report (1).txt"},
        {"several taken", "a.b.c", {"a.b.c", "a.b (1).c", "a.b (2).c"}, "a.b (3).c"},
        {"no extension", "README", {"README"}, "README (1)"},
        {"dot at the start is not an extension", "env", {"env"}, "env (1)"},
        {"other names do not matter", "x.txt", {"x (1).txt", "y.txt"}, "x.txt"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto got = unique_download_name(r.wanted, [&](const std::string& n) { return r.taken.count(n) != 0; });
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, r.chosen);
    }
}

TEST(DownloadName, NothingWhenEveryNumberIsTaken) {
    int asked = 0;
    auto got = unique_download_name("x.txt", [&](const std::string&) { return ++asked, true; });
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(asked, 10000);  // the name itself and " (1)" to " (9999)"
}

// A fresh folder under the system's temporary folder, removed afterwards.
class download_folder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mistlane-downloads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        outside = dir + "-outside";
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all(outside);
    }
    void file(const std::string& name) { std::ofstream(dir + "/" + name) << "the user's " << name; }
    void link(const std::string& name, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
    }
    std::string dir, outside;
};

TEST_F(download_folder, no_file_the_engine_would_write_may_exist) {
    struct row {
        const char* name;
        std::vector<std::string> files;  // made first; "@" marks a symbolic link out of the folder
        std::string proposed;
        std::string chosen;
    };
    const row rows[] = {
        {"free", {}, "notes", "notes"},
        {"the temporary name and its backup", {"notes.wkdownload", "notes.wkdownload~"}, "notes", "notes (1)"},
        {"only the temporary name's backup", {"notes.wkdownload~"}, "notes", "notes (1)"},
        {"a backup of the name", {"report.pdf~"}, "report.pdf", "report (1).pdf"},
        {"the next number's temporary name too", {"a.txt", "a (1).txt.wkdownload"}, "a.txt", "a (2).txt"},
        {"a symbolic link is taken, never followed", {"@a.txt"}, "a.txt", "a (1).txt"},
        {"a dangling link as the temporary name", {"@b.txt.wkdownload"}, "b.txt", "b (1).txt"},
        {"a folder of that name", {"/c"}, "c", "c (1)"},
        {"what a page sets up itself", {"a.txt.wkdownload"}, "a.txt", "a (1).txt"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        for (const auto& f : r.files) {
            if (f[0] == '@') {
                link(f.substr(1), outside + "/" + f.substr(1));
            } else if (f[0] == '/') {
                ASSERT_EQ(mkdir((dir + f).c_str(), 0700), 0);
            } else {
                file(f);
            }
        }
        auto got = choose_download_name(dir, r.proposed);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, r.chosen);
    }
}

TEST_F(download_folder, a_folder_that_cannot_be_read_gives_no_name) {
    // Every check fails with something other than "not there": nothing is
    // known to be free.
    const std::string missing = dir + "/not-a-folder-file";
    file("not-a-folder-file");
    EXPECT_FALSE(choose_download_name(missing, "x.txt").has_value());
}

TEST(Languages, FromLocaleNames) {
    struct row {
        const char* name;
        std::vector<const char*> names;
        std::vector<std::string> languages;
    };
    const row rows[] = {
        {"as GLib lists LANG=de_DE.UTF-8", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
        {"LANGUAGE list", {"pt_BR", "pt", "en_GB", "en", "C"}, {"pt-BR", "pt", "en-GB", "en"}},
        {"modifier", {"ca_ES@valencia", "ca_ES", "ca@valencia", "ca", "C"}, {"ca-ES", "ca"}},
        {"C locale", {"C.UTF-8", "C"}, {}},
        {"POSIX", {"POSIX", "C"}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<const char*> list = r.names;
        list.push_back(nullptr);
        EXPECT_EQ(preferred_languages(list.data()), r.languages);
    }
    EXPECT_TRUE(preferred_languages(nullptr).empty());
}

}  // namespace
}  // namespace mistlane::shell::gtk
