// Permission prompts for engines that have none of their own: what a page
// may ask for, which answer applies to a request, what the prompt says, and
// the answers kept in the browser profile so they outlive the process.
//
// The prompt asks about the top-level document's origin: that is where the
// answer is kept, also for a request from a frame of another origin (the
// engine lets such a frame ask only when the top-level page delegates the
// feature to it). The frame's origin is only shown.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mistlane/result.hpp"

namespace mistlane::shell::prompts {

enum class permission_kind {
    notifications,
    microphone,
    camera,
    camera_and_microphone,  // one request for both; answered and kept as both
    screen_capture,
    location,
    clipboard_read,
    pointer_lock,
    protected_media,  // a media key system (encrypted media); detail: its name
    storage_access,   // cookies and data of another site in frames; detail: that site
    device_list,      // the names and ids of cameras and microphones
};

enum class answer { allow, block };

struct permission_request {
    permission_kind kind = permission_kind::notifications;
    std::string
        top_origin;  // "scheme://host[:port]" of the top-level document (page_origin); "null" or empty when opaque
    std::string frame_origin;  // the requesting frame's, when known and not the top-level one
    std::string detail;        // see permission_kind
};

// What happens to a request now.
enum class decision { allow, block, ask };

// What a prompt says. `message` names the origin that asks (and the frame's,
// for a frame of another origin); `what` is the thing asked for.
struct prompt_text {
    std::string title;
    std::string message;
    std::string what;
    std::string allow_label;
    std::string block_label;
};

// The answers given so far, per top-level origin and key (key_of()), and
// the file that keeps them.
class permission_store {
public:
    // A store kept in `path` (the profile's "permissions.json"); reads what
    // the file holds now, without following a link at its name or blocking
    // on it. A missing file is an empty store. Anything else that is not a
    // store (a link, a device, a FIFO, a file over 4 MiB, text that does not
    // parse) is renamed to "<path>.damaged" and the store starts empty;
    // `load_problem` says why and take_notice() gives the line to write.
    static permission_store open(std::string path);
    // A store kept in memory only.
    permission_store() = default;

    std::optional<answer> find(std::string_view origin, std::string_view key) const;
    // Every origin whose answer for `key` is `a`.
    std::vector<std::string> origins_with(std::string_view key, answer a) const;
    // Keeps one answer and writes the store to its file. Under a lock on
    // "<path>.lock", the file is read again and the answer added to what it
    // holds, so that two instances answering in turn keep both answers (the
    // newer answer for one origin and key wins). The text goes to a new file
    // of a random name, flushed to the disk and renamed over the old one, so
    // a crash leaves one or the other; nothing planted at either name is
    // followed. An answer that could not be written holds for this process
    // and is written with the next one.
    result<void> remember(const std::string& origin, const std::string& key, answer a);

    const std::string& path() const noexcept { return m_path; }
    const std::string& load_problem() const noexcept { return m_problem; }
    // The diagnostic line owed since the last call (a damaged file kept
    // aside), or empty; the caller writes it.
    std::string take_notice();

    // The file's text for these answers, and the answers a text holds.
    static std::string serialize(const std::map<std::string, std::map<std::string, answer>>& answers);
    static result<std::map<std::string, std::map<std::string, answer>>> parse(std::string_view text);

private:
    std::string m_path;
    std::string m_problem;
    std::string m_notice;
    std::map<std::string, std::map<std::string, answer>> m_answers;
    // Answers this process could not write yet; the next write keeps them too.
    std::map<std::string, std::map<std::string, answer>> m_unsaved;
};

// The stored keys a kind's answer is kept under: one key for most kinds,
// "camera" and "microphone" for both at once, the detail appended for kinds
// that name one system or site ("storage-access example.com"). Empty for
// kinds whose answer is never kept.
std::vector<std::string> keys_of(const permission_request& r);

// Whether an answer to this request is kept: not for screen capture (the
// user chooses what to share each time), and not for an opaque top-level
// origin (there is nothing to keep it for).
bool is_remembered(const permission_request& r);

// Which answer applies: a kept Block or Allow (for both cameras and
// microphones: Allow only when both are allowed, Block when either is
// blocked), else ask. The device list is never asked for: it follows the
// camera and microphone answers (allowed once either is allowed).
decision decide(const permission_store& store, const permission_request& r);

// Keeps the user's answer to a prompt; nullopt (the prompt was closed
// without an answer) keeps nothing, so the next request asks again.
result<void> settle(permission_store& store, const permission_request& r, std::optional<answer> a);

// The prompt for a request (only for requests decide() asks about).
prompt_text text_of(const permission_request& r);

// Whether two requests ask the same question (kind, top-level origin and
// detail): the user's response to one prompt, or its closing without an
// answer, settles every waiting request that asks the same, so a page that
// repeats a request while its prompt is open gets one prompt.
bool same_question(const permission_request& a, const permission_request& b);

// The name of a kind, as the store's keys and the diagnostics use it.
std::string_view kind_name(permission_kind k);

}  // namespace mistlane::shell::prompts
