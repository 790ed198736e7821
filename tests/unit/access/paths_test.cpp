#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths.hpp"

namespace mistlane::shell::access::paths {
namespace {

constexpr auto P = style::posix;
constexpr auto W = style::windows;

struct one_row {
    const char* name;
    style s;
    std::string input;
    std::string normalised, dir, base, ext;
    bool absolute;
};

TEST(Paths, SinglePathOperations) {
    const one_row rows[] = {
        {"posix empty", P, "", ".", ".", "", "", false},
        {"posix root", P, "/", "/", "/", "", "", true},
        {"posix double root", P, "//a", "/a", "//", "a", "", true},
        {"posix dots and slashes", P, "/a//b/./c/..", "/a/b", "/a//b/./c", "..", "", true},
        {"posix climbs above a relative start", P, "a/../..", "..", "a/..", "..", "", false},
        {"posix never above the root", P, "/../a", "/a", "/..", "a", "", true},
        {"posix trailing separator kept", P, "a/b/", "a/b/", "a", "b", "", false},
        {"posix file with extension", P, "/srv/www/index.tar.gz", "/srv/www/index.tar.gz", "/srv/www", "index.tar.gz",
         ".gz", true},
        {"posix dot file", P, "/home/u/.profile", "/home/u/.profile", "/home/u", ".profile", "", true},
        {"posix trailing dot", P, "name.", "name.", ".", "name.", ".", false},
        {"posix backslash is a character", P, "a\\b", "a\\b", ".", "a\\b", "", false},
        {"windows drive path", W, "C:\\a\\..\\b.txt", "C:\\b.txt", "C:\\a\\..", "b.txt", ".txt", true},
        {"windows forward slashes", W, "C:/a/./b", "C:\\a\\b", "C:/a/.", "b", "", true},
        {"windows drive root", W, "C:\\", "C:\\", "C:\\", "", "", true},
        {"windows drive relative", W, "C:..\\a", "C:..\\a", "C:..", "a", "", false},
        {"windows drive and name", W, "C:foo", "C:foo", "C:", "foo", "", false},
        {"windows rooted", W, "\\a\\..\\..", "\\", "\\a\\..", "..", "", true},
        {"windows UNC", W, "\\\\server\\share\\x\\..\\y.log", "\\\\server\\share\\y.log", "\\\\server\\share\\x\\..",
         "y.log", ".log", true},
        {"windows UNC root only", W, "//server/share/", "\\\\server\\share\\", "//server/share/", "", "", true},
        {"windows relative", W, "a\\b\\", "a\\b\\", "a", "b", "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(normalise(r.s, r.input), r.normalised);
        EXPECT_EQ(dirname(r.s, r.input), r.dir);
        EXPECT_EQ(basename(r.s, r.input), r.base);
        EXPECT_EQ(extname(r.s, r.input), r.ext);
        EXPECT_EQ(is_absolute(r.s, r.input), r.absolute);
    }
}

struct list_row {
    const char* name;
    style s;
    std::vector<std::string> parts;
    std::string joined, resolved;
};

TEST(Paths, JoinAndResolve) {
    const list_row rows[] = {
        {"posix plain", P, {"a", "b"}, "a/b", "/home/u/a/b"},
        {"posix absolute later part", P, {"/x", "y", "/z", "w"}, "/x/y/z/w", "/z/w"},
        {"posix parent", P, {"/a", "../b"}, "/b", "/b"},
        {"posix empty parts", P, {"", ""}, ".", "/home/u"},
        {"posix nothing", P, {}, ".", "/home/u"},
        {"posix trailing separator", P, {"a/"}, "a/", "/home/u/a"},
        {"posix root", P, {"/"}, "/", "/"},
        {"windows plain", W, {"a", "b"}, "a\\b", "C:\\work\\a\\b"},
        {"windows other drive", W, {"D:\\x", "..\\y"}, "D:\\y", "D:\\y"},
        {"windows mixed separators", W, {"a/b", "c\\d"}, "a\\b\\c\\d", "C:\\work\\a\\b\\c\\d"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(join(r.s, r.parts), r.joined);
        EXPECT_EQ(resolve(r.s, r.parts, r.s == P ? "/home/u" : "C:\\work"), r.resolved);
    }
}

}  // namespace
}  // namespace mistlane::shell::access::paths
