// Path text operations for the bridge's paths module, in the two styles the
// shell runs with: POSIX ("/" only) and Windows (drive letters, UNC roots,
// "\" and "/" both separators, "\" written). Pure text; nothing touches the
// file system except resolve(), which starts from the given working folder.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mistlane::shell::access::paths {

enum class style { posix, windows };

#ifdef _WIN32
inline constexpr style native_style = style::windows;
#else
inline constexpr style native_style = style::posix;
#endif

// Removes "." and empty segments, folds ".." into the segment before it
// (never above a root), keeps one trailing separator; "" becomes ".".
std::string normalise(style s, std::string_view path);
// Joins the non-empty parts with the separator, then normalises.
std::string join(style s, std::span<const std::string> parts);
// From the last part backwards until a part is absolute, the rest prefixed
// with `cwd`; normalised, with no trailing separator except at a root.
std::string resolve(style s, std::span<const std::string> parts, std::string_view cwd);
bool is_absolute(style s, std::string_view path);
// The folder part as written: "/a/b" -> "/a", "a" -> ".", "/" -> "/",
// "C:\\a" -> "C:\\".
std::string dirname(style s, std::string_view path);
// The last segment, trailing separators ignored.
std::string basename(style s, std::string_view path);
// From the last "." of the basename when it is not the first character:
// "a.tar.gz" -> ".gz", ".profile" -> "", "a." -> ".".
std::string extname(style s, std::string_view path);

}  // namespace mistlane::shell::access::paths
