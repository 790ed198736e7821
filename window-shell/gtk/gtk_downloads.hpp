// Downloads: every download a page starts is saved, without any interface,
// in the user's download folder under the name the server or page proposed,
// made safe and unique.
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mistlane::shell::gtk {

// The proposed name as one plain file name: only its last path component
// (after any '/' or '\'), without control characters, leading dots or
// surrounding blanks, valid UTF-8, at most max_download_name_bytes bytes
// (the extension kept). A name with nothing left is "download".
std::string safe_download_name(std::string_view suggested);

// Longest name safe_download_name() returns: room for " (9999)" and the
// engine's own temporary suffix under the 255-byte limit of file names.
inline constexpr std::size_t max_download_name_bytes = 200;

// The first of "name.ext", "name (1).ext", "name (2).ext", ... for which
// `taken` answers false; nothing when all up to " (9999)" are taken. The
// extension is what follows the last dot that is not the first character.
std::optional<std::string> unique_download_name(const std::string& name,
                                                const std::function<bool(const std::string&)>& taken);

// The files the engine may write for a download saved as `name`: the name
// itself, its backup "name~", the temporary "name.wkdownload" it writes
// first and that file's backup "name.wkdownload~". WebKit replaces an
// existing temporary file, keeping (and replacing) a backup of it, whatever
// allow-overwrite says; so none of the four may exist.
std::array<std::string, 4> engine_file_names(const std::string& name);

// The name a download proposing `suggested` is saved under in `folder`:
// safe_download_name(), then the first unique_download_name() for which no
// engine_file_names() exists in the folder (as any kind of file, a symbolic
// link included, which is never followed; a name that cannot be checked
// counts as taken) and none is given to a download still running.
std::optional<std::string> choose_download_name(const std::string& folder, std::string_view suggested);

// A top-level response the engine cannot show (a type it has no viewer for)
// is downloaded rather than dropped; responses marked as attachments are
// downloaded by the engine itself.
void attach_download_policy(WebKitWebView* view);

// Handles every download of the context; the first call for a context
// connects, later ones do nothing.
void attach_downloads(WebKitWebContext* context);

}  // namespace mistlane::shell::gtk
