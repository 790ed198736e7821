#include "mistlane/shell/content_type.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace mistlane::shell::content_type {
namespace {

constexpr std::size_t resource_header_size = 1445;

std::uint8_t byte_at(std::string_view s, std::size_t i) noexcept { return static_cast<std::uint8_t>(s[i]); }

constexpr bool is_whitespace_byte(std::uint8_t b) noexcept {
    return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

constexpr bool is_binary_data_byte(std::uint8_t b) noexcept {
    return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

// A pattern as the standard writes it: bytes and a mask of the same length.
// A mask byte 0x00 lets any byte through; 0xDF ignores ASCII case.
struct pattern {
    std::string_view bytes;
    std::string_view mask;  // empty: all 0xFF
    bool skip_whitespace = false;
    std::string_view type;
};

// Pattern matching algorithm (MIME Sniffing, "matching a MIME type pattern").
bool matches(std::string_view input, const pattern& p) noexcept {
    std::size_t s = 0;
    if (p.skip_whitespace)
        while (s < input.size() && is_whitespace_byte(byte_at(input, s))) ++s;
    for (std::size_t i = 0; i < p.bytes.size(); ++i, ++s) {
        if (s >= input.size()) return false;
        const std::uint8_t mask = p.mask.empty() ? 0xFF : static_cast<std::uint8_t>(p.mask[i]);
        if ((byte_at(input, s) & mask) != static_cast<std::uint8_t>(p.bytes[i])) return false;
    }
    return true;
}

using namespace std::string_view_literals;

// The HTML openings: ASCII case-insensitive after leading whitespace bytes,
// and each followed by a tag-terminating byte (0x20 or ">").
constexpr std::array<std::string_view, 17> html_openings = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,   "<DIV"sv, "<FONT"sv,
    "<TABLE"sv,         "<A"sv,    "<STYLE"sv, "<TITLE"sv,  "<B"sv,      "<BODY"sv, "<BR"sv,  "<P"sv,
    "<!--"sv,
};

bool matches_html_opening(std::string_view input, std::string_view opening) noexcept {
    std::size_t s = 0;
    while (s < input.size() && is_whitespace_byte(byte_at(input, s))) ++s;
    for (const char c : opening) {
        if (s >= input.size()) return false;
        std::uint8_t b = byte_at(input, s++);
        if (c >= 'A' && c <= 'Z') b &= 0xDF;
        if (b != static_cast<std::uint8_t>(c)) return false;
    }
    return s < input.size() && (input[s] == ' ' || input[s] == '>');
}

// The remaining rows of the identifying table, then the image, audio and
// video, font and archive tables, in the standard's order.
constexpr pattern table[] = {
    {"<?xml"sv, {}, true, "text/xml"sv},
    {"%PDF-"sv, {}, false, "application/pdf"sv},
    {"%!PS-Adobe-"sv, {}, false, "application/postscript"sv},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain"sv},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain"sv},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain"sv},
    // Images.
    {"\x00\x00\x01\x00"sv, {}, false, "image/x-icon"sv},
    {"\x00\x00\x02\x00"sv, {}, false, "image/x-icon"sv},
    {"BM"sv, {}, false, "image/bmp"sv},
    {"GIF87a"sv, {}, false, "image/gif"sv},
    {"GIF89a"sv, {}, false, "image/gif"sv},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false,
     "image/webp"sv},
    {"\x89PNG\r\n\x1A\n"sv, {}, false, "image/png"sv},
    {"\xFF\xD8\xFF"sv, {}, false, "image/jpeg"sv},
    // Audio and video.
    {".snd"sv, {}, false, "audio/basic"sv},
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/aiff"sv},
    {"ID3"sv, {}, false, "audio/mpeg"sv},
    {"OggS\x00"sv, {}, false, "application/ogg"sv},
    {"MThd\x00\x00\x00\x06"sv, {}, false, "audio/midi"sv},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "video/avi"sv},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/wave"sv},
    // Fonts.
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     false, "application/vnd.ms-fontobject"sv},
    {"\x00\x01\x00\x00"sv, {}, false, "font/ttf"sv},
    {"OTTO"sv, {}, false, "font/otf"sv},
    {"ttcf"sv, {}, false, "font/collection"sv},
    {"wOFF"sv, {}, false, "font/woff"sv},
    {"wOF2"sv, {}, false, "font/woff2"sv},
    // Archives.
    {"\x1F\x8B\x08"sv, {}, false, "application/x-gzip"sv},
    {"PK\x03\x04"sv, {}, false, "application/zip"sv},
    {"Rar \x1A\x07\x00"sv, {}, false, "application/x-rar-compressed"sv},
};

// "Matches the signature for MP4": an ftyp box whose major or a compatible
// brand starts with "mp4".
bool matches_mp4(std::string_view s) noexcept {
    if (s.size() < 12) return false;
    const std::size_t box = (std::size_t{byte_at(s, 0)} << 24) | (std::size_t{byte_at(s, 1)} << 16) |
                            (std::size_t{byte_at(s, 2)} << 8) | std::size_t{byte_at(s, 3)};
    if (s.size() < box || box % 4 != 0) return false;
    if (s.substr(4, 4) != "ftyp") return false;
    if (s.substr(8, 3) == "mp4") return true;
    for (std::size_t i = 16; i + 3 <= box; i += 4)
        if (s.substr(i, 3) == "mp4") return true;
    return false;
}

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

struct extension_type {
    std::string_view extension;
    std::string_view type;
};

constexpr extension_type extensions[] = {
    {"html", "text/html"},      {"htm", "text/html"},         {"css", "text/css"},          {"js", "text/javascript"},
    {"mjs", "text/javascript"}, {"json", "application/json"}, {"map", "application/json"},  {"txt", "text/plain"},
    {"xml", "application/xml"}, {"svg", "image/svg+xml"},     {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},     {"gif", "image/gif"},         {"webp", "image/webp"},       {"avif", "image/avif"},
    {"ico", "image/x-icon"},    {"bmp", "image/bmp"},         {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},        {"otf", "font/otf"},          {"wasm", "application/wasm"}, {"pdf", "application/pdf"},
    {"mp3", "audio/mpeg"},      {"wav", "audio/wave"},        {"ogg", "application/ogg"},   {"mp4", "video/mp4"},
    {"webm", "video/webm"},     {"zip", "application/zip"},
};

std::string_view extension_of(std::string_view path) noexcept {
    const auto slash = path.find_last_of('/');
    const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = segment.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    return segment.substr(dot + 1);
}

}  // namespace

std::string_view sniff(std::string_view body) noexcept {
    const std::string_view header = body.substr(0, std::min(body.size(), resource_header_size));
    for (const auto opening : html_openings)
        if (matches_html_opening(header, opening)) return "text/html";
    for (const auto& row : table)
        if (matches(header, row)) return row.type;
    if (matches_mp4(header)) return "video/mp4";
    if (std::none_of(header.begin(), header.end(),
                     [](char c) { return is_binary_data_byte(static_cast<std::uint8_t>(c)); }))
        return "text/plain";
    return "application/octet-stream";
}

std::string_view for_extension(std::string_view path) noexcept {
    const std::string_view ext = extension_of(path);
    for (const auto& row : extensions)
        if (iequals(row.extension, ext)) return row.type;
    return "text/html";
}

std::string_view choose(std::string_view path, std::string_view body) noexcept {
    if (iequals(extension_of(path), "svg")) return "image/svg+xml";
    const std::string_view sniffed = sniff(body);
    if (sniffed == "text/plain" || sniffed == "application/octet-stream") return for_extension(path);
    return sniffed;
}

}  // namespace mistlane::shell::content_type
