// The XDG user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs), as written by
// xdg-user-dirs-update: lines of the form XDG_DOWNLOAD_DIR="$HOME/Downloads"
// or XDG_DOWNLOAD_DIR="/absolute/path", shell-quoted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mistlane::os::detail {

// The folder named by `key` (e.g. "XDG_DOWNLOAD_DIR") in the file's text,
// with "$HOME" replaced by `home`; the last valid line for the key wins.
// Nothing when no line sets it. Values that are neither "$HOME"-relative nor
// absolute are ignored, as xdg-user-dirs prescribes.
std::optional<std::string> user_dir_from(std::string_view file_text, std::string_view key, std::string_view home);

}  // namespace mistlane::os::detail
