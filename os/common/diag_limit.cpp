/*
 * Shortens long addresses in a diagnostic line, then lets only a few copies of the same line
 * through per time window and counts the rest. limited_diag() does both with one process-wide
 * limiter under a mutex and writes what the limiter hands back; flush_diag() writes the counts
 * still owed. Lines are compared after the cut, so addresses of equal length that differ only
 * beyond the kept bytes count as repeats.
 */
#include "diag_limit.hpp"

#include <algorithm>
#include <functional>
#include <mutex>

namespace mistlane::os::detail {
namespace {

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "scheme:" at the start of `word`: a letter, then letters, digits, '+',
// '-' or '.', then ':'.
bool starts_with_scheme(std::string_view word) noexcept {
    if (word.empty() || !is_alpha(word[0])) return false;
    for (std::size_t i = 1; i < word.size(); ++i) {
        const char c = word[i];
        if (c == ':') return true;
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// Cuts `text` at most `keep` bytes in, backing off over UTF-8 continuation
// bytes so that no sequence is split.
std::size_t cut_point(std::string_view text, std::size_t keep) noexcept {
    std::size_t end = std::min(keep, text.size());
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // If a three-byte character starts at 1023 and `keep` is 1024, the byte at 1024 is a
    // continuation, so the cut moves back to 1023 and drops the character whole.
    return end;
}

std::string cut_to(std::string_view text, std::size_t keep) {
    std::string out;
    out.reserve(std::min(text.size(), 2 * keep + 64));
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !is_blank(text[end])) ++end;
        const std::string_view word = text.substr(pos, end - pos);
        // Long words without a scheme stay whole. An ASCII address of 1500 bytes keeps 1024 and
        // gets the marker with 476.
        if (word.size() > keep && starts_with_scheme(word)) {
            const std::size_t kept = cut_point(word, keep);
            out.append(word.substr(0, kept));
            out.append("\xE2\x80\xA6[").append(std::to_string(word.size() - kept)).append(" bytes cut]");
        } else {
            out.append(word);
        }
        std::size_t blanks = end;
        while (blanks < text.size() && is_blank(text[blanks])) ++blanks;
        out.append(text.substr(end, blanks - end));
        pos = blanks;
    }
    return out;
}

}  // namespace

std::string cut_addresses(std::string_view text) { return cut_to(text, max_address_bytes); }

std::string repeat_limiter::summary(const entry& e) {
    return "dropped " + std::to_string(e.dropped) + " repeats of: " + e.shown;
}

std::vector<std::string> repeat_limiter::admit(std::string line, clock::time_point now) {
    std::vector<std::string> out;
    // Windows that have passed: their counts are said, their lines forgotten.
    std::erase_if(m_entries, [&](const entry& e) {
        // The window runs from the first copy and repeats do not extend it, so a line repeated
        // without pause is still reported.
        if (now - e.start < repeat_window) return false;
        if (e.dropped > 0) out.push_back(summary(e));
        return true;
    });
    const std::size_t hash = std::hash<std::string>{}(line);
    const auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const entry& e) { return e.hash == hash && e.length == line.size(); });
    if (same != m_entries.end()) {
        // A new entry starts at 1, so copies two to five are written here and the sixth is the
        // first one dropped.
        if (same->count < max_repeats) {
            ++same->count;
            out.push_back(std::move(line));
        } else {
            ++same->dropped;
        }
        return out;
    }
    if (m_entries.size() == tracked_lines) {
        // The oldest entry makes room, and its count must be reported before the erase or it would
        // be lost.
        if (m_entries.front().dropped > 0) out.push_back(summary(m_entries.front()));
        m_entries.erase(m_entries.begin());
    }
    // What a summary names: the line's beginning.
    std::string shown = line.substr(0, cut_point(line, summary_bytes));
    if (shown.size() < line.size()) shown += "\xE2\x80\xA6";
    // The length is read here, before the line is moved away below.
    m_entries.push_back(entry{hash, line.size(), std::move(shown), now, 1, 0});
    out.push_back(std::move(line));
    return out;
}

std::vector<std::string> repeat_limiter::flush() {
    std::vector<std::string> out;
    for (const auto& e : m_entries)
        if (e.dropped > 0) out.push_back(summary(e));
    // Forgetting the entries makes the next copy of a line count as its first.
    m_entries.clear();
    return out;
}

namespace {

std::mutex g_limiter_mutex;
repeat_limiter g_limiter;

}  // namespace

void limited_diag(std::string_view text, void (*write)(std::string_view line) noexcept) noexcept {
    try {
        std::string cut = cut_addresses(text);
        // The cut is done before locking. `write` runs under this non-recursive mutex, so it must
        // not call back into limited_diag() or flush_diag().
        std::lock_guard lock(g_limiter_mutex);
        for (const auto& line : g_limiter.admit(std::move(cut), repeat_limiter::clock::now())) write(line);
    } catch (...) {
        // No memory for the cut copy or the lock failed: the line is dropped,
        // as when there is no stream.
    }
}

void flush_diag(void (*write)(std::string_view line) noexcept) noexcept {
    try {
        std::lock_guard lock(g_limiter_mutex);
        for (const auto& line : g_limiter.flush()) write(line);
    } catch (...) {}
}

}  // namespace mistlane::os::detail
