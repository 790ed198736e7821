#include "gtk_downloads.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "g_ref_ptr.hpp"
#include "mistlane/os/os.hpp"

namespace mistlane::shell::gtk {

namespace {

constexpr const char* attached_key = "mistlane-downloads";
constexpr const char* reserved_key = "mistlane-download-path";

// Names handed to downloads still running, with the engine's own names for
// them (engine_file_names). A second download with the same name, decided
// before the first has created its file, must not be given the same path:
// the engine would refuse it (no overwriting) and the download would be
// lost; nor a name whose temporary file is the first one's final name.
std::set<std::string>& reserved_paths() {
    static std::set<std::string> paths;
    return paths;
}

struct reservation {
    std::vector<std::string> paths;
};

void release(gpointer data) {
    auto* r = static_cast<reservation*>(data);
    for (const auto& p : r->paths) reserved_paths().erase(p);
    delete r;
}

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Cuts `text` to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string cut_utf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && is_utf8_continuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the extension begins: the last dot that is not the first character.
std::size_t extension_start(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    // The download folder is looked up for each download: the user may
    // change it while the shell runs.
    const auto folder = os::download_dir();
    if (!folder || !os::create_dirs(*folder)) {
        // Nowhere to put it: the download is dropped, as quietly as it came.
        webkit_download_cancel(download);
        return TRUE;
    }
    auto name = choose_download_name(*folder, to_string(suggested));
    if (!name) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const std::string base = *folder + "/";
    auto* r = new reservation;
    for (const auto& n : engine_file_names(*name)) r->paths.push_back(base + n);
    for (const auto& p : r->paths) reserved_paths().insert(p);
    // Released when the download object goes, whatever its outcome.
    g_object_set_data_full(G_OBJECT(download), reserved_key, r, release);
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, r->paths.front().c_str());
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    // "failed" is not handled: the engine removes what it wrote, and a
    // failed download shows nothing and writes no line (the shell writes
    // lines only for its own events).
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
        !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;  // the engine's own answer: show it, or download an attachment
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // Control characters (NUL included) go first, on the raw bytes, so that
    // what remains is checked as UTF-8 as a whole.
    std::string raw;
    raw.reserve(suggested.size());
    for (const char c : suggested) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) raw.push_back(c);
    }
    std::string name = to_string(adopt(g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()))).get());
    // Only the last path component: a proposed name never chooses the folder.
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    // No hidden or dot-only names, no blanks at either end.
    std::size_t first = 0;
    while (first < name.size() && (name[first] == '.' || is_blank(name[first]))) ++first;
    std::size_t last = name.size();
    while (last > first && is_blank(name[last - 1])) --last;
    name = name.substr(first, last - first);
    if (name.empty()) return "download";
    if (name.size() > max_download_name_bytes) {
        std::size_t dot = extension_start(name);
        // A very long "extension" is no extension: the whole name is cut.
        if (name.size() - dot > max_download_name_bytes / 4) dot = name.size();
        const std::string ext = name.substr(dot);
        name = cut_utf8(name.substr(0, dot), max_download_name_bytes - ext.size()) + ext;
    }
    return name;
}

std::optional<std::string> unique_download_name(const std::string& name,
                                                const std::function<bool(const std::string&)>& taken) {
    if (!taken(name)) return name;
    const std::size_t dot = extension_start(name);
    const std::string stem = name.substr(0, dot);
    const std::string ext = name.substr(dot);
    for (int n = 1; n <= 9999; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!taken(candidate)) return candidate;
    }
    return std::nullopt;
}

std::array<std::string, 4> engine_file_names(const std::string& name) {
    return {name, name + "~", name + ".wkdownload", name + ".wkdownload~"};
}

std::optional<std::string> choose_download_name(const std::string& folder, std::string_view suggested) {
    const std::string base = folder + "/";
    return unique_download_name(safe_download_name(suggested), [&](const std::string& n) {
        for (const auto& file : engine_file_names(n)) {
            const std::string path = base + file;
            struct stat st {};
            // lstat: a symbolic link counts as taken, dangling or not; it is
            // never followed.
            if (lstat(path.c_str(), &st) == 0 || errno != ENOENT || reserved_paths().count(path) != 0) return true;
        }
        return false;
    });
}

void attach_download_policy(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void attach_downloads(WebKitWebContext* context) {
    if (g_object_get_data(G_OBJECT(context), attached_key) != nullptr) return;
    g_object_set_data(G_OBJECT(context), attached_key, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace mistlane::shell::gtk
