// Permission prompts: the rules and the store (see permission_prompts.hpp).
#include "mistlane/shell/permission_prompts.hpp"

#include <utility>
#include <variant>

#include "mistlane/json/json.hpp"
#include "mistlane/os/files.hpp"

namespace mistlane::shell::prompts {

namespace {

// The file's layout: {"format":1,"answers":{"<origin>":{"<key>":"allow"|"block"}}}.
constexpr double file_format = 1;
// A store file larger than this is not ours (a few hundred origins fit).
constexpr std::size_t max_file_bytes = 4 * 1024 * 1024;

std::string_view answer_name(answer a) { return a == answer::allow ? "allow" : "block"; }

bool opaque(std::string_view origin) { return origin.empty() || origin == "null"; }

}  // namespace

std::string_view kind_name(permission_kind k) {
    switch (k) {
    case permission_kind::notifications: return "notifications";
    case permission_kind::microphone: return "microphone";
    case permission_kind::camera: return "camera";
    case permission_kind::camera_and_microphone: return "camera-and-microphone";
    case permission_kind::screen_capture: return "screen-capture";
    case permission_kind::location: return "location";
    case permission_kind::clipboard_read: return "clipboard-read";
    case permission_kind::pointer_lock: return "pointer-lock";
    case permission_kind::protected_media: return "protected-media";
    case permission_kind::storage_access: return "storage-access";
    case permission_kind::device_list: return "device-list";
    }
    return "unknown";
}

bool is_remembered(const permission_request& r) {
    return r.kind != permission_kind::screen_capture && !opaque(r.top_origin);
}

std::vector<std::string> keys_of(const permission_request& r) {
    if (!is_remembered(r)) return {};
    switch (r.kind) {
    case permission_kind::camera_and_microphone: return {"camera", "microphone"};
    case permission_kind::device_list: return {};  // follows camera and microphone
    case permission_kind::protected_media:
    case permission_kind::storage_access: return {std::string(kind_name(r.kind)) + " " + r.detail};
    default: return {std::string(kind_name(r.kind))};
    }
}

decision decide(const permission_store& store, const permission_request& r) {
    if (r.kind == permission_kind::device_list) {
        // The device names and ids follow what the user said about the
        // devices themselves; never a prompt of its own.
        if (opaque(r.top_origin)) return decision::block;
        for (const char* key : {"camera", "microphone"}) {
            if (store.find(r.top_origin, key) == answer::allow) return decision::allow;
        }
        return decision::block;
    }
    const auto keys = keys_of(r);
    if (keys.empty()) return decision::ask;
    bool all_allowed = true;
    for (const auto& key : keys) {
        const auto a = store.find(r.top_origin, key);
        if (a == answer::block) return decision::block;
        if (a != answer::allow) all_allowed = false;
    }
    return all_allowed ? decision::allow : decision::ask;
}

result<void> settle(permission_store& store, const permission_request& r, std::optional<answer> a) {
    if (!a) return {};
    for (const auto& key : keys_of(r)) {
        if (auto kept = store.remember(r.top_origin, key, *a); !kept) return kept;
    }
    return {};
}

bool same_question(const permission_request& a, const permission_request& b) {
    return a.kind == b.kind && a.top_origin == b.top_origin && a.detail == b.detail;
}

prompt_text text_of(const permission_request& r) {
    prompt_text t;
    t.title = "Permission request";
    t.allow_label = "Allow";
    t.block_label = "Block";
    const std::string top = opaque(r.top_origin) ? std::string("This page") : r.top_origin;
    if (!r.frame_origin.empty() && r.frame_origin != r.top_origin) {
        t.message = r.frame_origin + ", in a frame of " + top + ", wants to";
    } else {
        t.message = top + " wants to";
    }
    switch (r.kind) {
    case permission_kind::notifications: t.what = "Show notifications"; break;
    case permission_kind::microphone: t.what = "Use your microphone"; break;
    case permission_kind::camera: t.what = "Use your camera"; break;
    case permission_kind::camera_and_microphone: t.what = "Use your camera and microphone"; break;
    case permission_kind::screen_capture: t.what = "Share your screen"; break;
    case permission_kind::location: t.what = "Know your location"; break;
    case permission_kind::clipboard_read: t.what = "See text and images copied to the clipboard"; break;
    case permission_kind::pointer_lock: t.what = "Hide and take over your mouse pointer"; break;
    case permission_kind::protected_media:
        t.what = "Play protected content" + (r.detail.empty() ? std::string() : " (" + r.detail + ")");
        break;
    case permission_kind::storage_access:
        t.what = "Use its cookies and site data" + (r.detail.empty() ? std::string() : " on " + r.detail);
        break;
    case permission_kind::device_list: t.what = "Know which cameras and microphones you have"; break;
    }
    return t;
}

// ---- the store ---------------------------------------------------------------

namespace {

// Moves a damaged store aside to the first free name of "<path>.damaged",
// "<path>.damaged.2", ... so that an earlier damaged store kept there is not
// replaced; returns the name it now has.
result<std::string> keep_aside(const std::string& path) {
    constexpr int names = 100;
    for (int n = 1; n <= names; ++n) {
        std::string aside = path + ".damaged";
        if (n > 1) aside.append(".").append(std::to_string(n));
        auto moved = os::rename_file_unless_taken(path, aside);
        if (!moved) return fail(moved.error().description);
        if (moved.value()) return aside;
    }
    return fail("every name from " + path + ".damaged to " + path + ".damaged." + std::to_string(names) + " is taken");
}

// Reads the answers kept in `path`. A missing file holds none. Anything else
// that is not a store (not a regular file, too large, not our text) is moved
// aside to "<path>.damaged" (or the next free "<path>.damaged.N"), where the
// user can still look at it, and counts as none; `notice` and `problem` then
// say so.
std::map<std::string, std::map<std::string, answer>> load(const std::string& path, std::string& notice,
                                                          std::string& problem, bool& damaged) {
    damaged = false;
    const os::small_file found = os::read_small_file(path, max_file_bytes);
    if (std::holds_alternative<os::file_missing>(found)) return {};
    std::string reason;
    if (const auto* bytes = std::get_if<os::file_bytes>(&found)) {
        auto parsed = permission_store::parse(bytes->bytes);
        if (parsed) return std::move(parsed.value());
        reason = parsed.error().description;
    } else {
        reason = std::get<os::file_unfit>(found).reason;
    }
    damaged = true;
    problem = reason;
    if (auto moved = keep_aside(path); moved) {
        notice = "the permission store " + path + " could not be read (" + reason + "); kept it as " + moved.value() +
                 " and started afresh";
    } else {
        notice = "the permission store " + path + " could not be read (" + reason + ") nor kept aside (" +
                 moved.error().description + "); started afresh";
    }
    return {};
}

std::string lock_of(const std::string& path) { return path + ".lock"; }

}  // namespace

permission_store permission_store::open(std::string path) {
    permission_store store;
    store.m_path = std::move(path);
    // Under the lock, so that a store another instance is writing is never
    // taken for a damaged one. Without a lock (a folder that cannot be
    // written) it is read all the same.
    auto lock = os::file_lock::take(lock_of(store.m_path));
    bool damaged = false;
    store.m_answers = load(store.m_path, store.m_notice, store.m_problem, damaged);
    return store;
}

std::string permission_store::take_notice() { return std::exchange(m_notice, std::string()); }

std::optional<answer> permission_store::find(std::string_view origin, std::string_view key) const {
    const auto o = m_answers.find(std::string(origin));
    if (o == m_answers.end()) return std::nullopt;
    const auto k = o->second.find(std::string(key));
    if (k == o->second.end()) return std::nullopt;
    return k->second;
}

std::vector<std::string> permission_store::origins_with(std::string_view key, answer a) const {
    std::vector<std::string> out;
    for (const auto& [origin, answers] : m_answers) {
        const auto k = answers.find(std::string(key));
        if (k != answers.end() && k->second == a) out.push_back(origin);
    }
    return out;
}

result<void> permission_store::remember(const std::string& origin, const std::string& key, answer a) {
    // Holds for this process even when it cannot be kept.
    m_answers[origin][key] = a;
    if (m_path.empty()) return {};
    m_unsaved[origin][key] = a;
    // Another instance of the shell may have kept answers since this one
    // read the file: read it again under the lock and add this answer, so
    // that each keeps the other's. What the file holds is at least as new as
    // what this process read before; this answer is the newest of all.
    return os::file_lock::take(lock_of(m_path)).and_then([&]([[maybe_unused]] os::file_lock held) -> result<void> {
        bool damaged = false;
        auto merged = load(m_path, m_notice, m_problem, damaged);
        // A damaged file holds nothing to go by; what this process knows does.
        if (damaged) merged = m_answers;
        // This answer, and any this process could not write before.
        for (const auto& [o, answers] : m_unsaved) {
            for (const auto& [k, given] : answers) merged[o][k] = given;
        }
        // The lock is held until the file has been replaced.
        if (auto written = os::replace_file(m_path, serialize(merged)); !written) return written;
        m_unsaved.clear();
        m_answers = std::move(merged);
        m_problem.clear();
        return {};
    });
}

std::string permission_store::serialize(const std::map<std::string, std::map<std::string, answer>>& answers) {
    json::value by_origin{json::object{}};
    for (const auto& [origin, keys] : answers) {
        json::value entry{json::object{}};
        for (const auto& [key, a] : keys) entry.set(key, json::value(answer_name(a)));
        by_origin.set(origin, std::move(entry));
    }
    json::value root{json::object{}};
    root.set("format", json::value(file_format));
    root.set("answers", std::move(by_origin));
    return json::serialize(root) + "\n";
}

result<std::map<std::string, std::map<std::string, answer>>> permission_store::parse(std::string_view text) {
    using answers = std::map<std::string, std::map<std::string, answer>>;
    return json::parse(text, json::parse_limits{max_file_bytes, SIZE_MAX})
        .and_then([](const json::value& root) -> result<answers> {
            const json::value* format = root.find("format");
            if (format == nullptr || !format->is_number() || format->as_number() != file_format) {
                return fail("not a permission store of format 1");
            }
            const json::value* by_origin = root.find("answers");
            if (by_origin == nullptr || !by_origin->is_object()) return fail("no answers object");
            std::map<std::string, std::map<std::string, answer>> out;
            for (const auto& [origin, keys] : by_origin->as_object()) {
                if (!keys.is_object()) return fail("the answers of " + origin + " are not an object");
                for (const auto& [key, a] : keys.as_object()) {
                    if (!a.is_string() || (a.as_string() != "allow" && a.as_string() != "block")) {
                        return fail("the answer " + key + " of " + origin + " is neither allow nor block");
                    }
                    out[origin][key] = a.as_string() == "allow" ? answer::allow : answer::block;
                }
            }
            return out;
        });
}

}  // namespace mistlane::shell::prompts
