// Content types: the MIME Sniffing signatures first, the extension after.
#include <gtest/gtest.h>

#include <string>

#include "mistlane/shell/content_type.hpp"

namespace mistlane {
namespace {

namespace ct = shell::content_type;
using namespace std::string_literals;

TEST(Sniff, RecognisesTheSignatures) {
    struct row {
        const char* name;
        std::string body;
        std::string_view type;
    };
    const row rows[] = {
        {"lower-case doctype", "<!doctype html>\n<html>", "text/html"},
        {"upper-case doctype", "<!DOCTYPE HTML>", "text/html"},
        {"doctype then space", "<!DocType Html lang>", "text/html"},
        {"leading whitespace", " \t\r\n\f<html>", "text/html"},
        {"head", "<head>", "text/html"},
        {"script", "<SCRIPT src=x>", "text/html"},
        {"iframe", "<iframe ", "text/html"},
        {"heading", "<h1>Title</h1>", "text/html"},
        {"div", "<div class=x>", "text/html"},
        {"font", "<font>", "text/html"},
        {"table", "<table>", "text/html"},
        {"anchor", "<a href=x>", "text/html"},
        {"style", "<style>", "text/html"},
        {"title", "<title>", "text/html"},
        {"bold", "<b>", "text/html"},
        {"body", "<body>", "text/html"},
        {"line break", "<br>", "text/html"},
        {"paragraph", "<p>", "text/html"},
        {"comment", "<!-- x -->", "text/html"},
        {"tag needs a terminating byte", "<htmlx>", "text/plain"},
        {"tag cut short", "<html", "text/plain"},
        {"anchor-like word", "<abbr>", "text/plain"},
        {"xml", "  <?xml version=\"1.0\"?>", "text/xml"},
        {"pdf", "%PDF-1.7", "application/pdf"},
        {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
        {"UTF-16BE byte-order mark", "\xFE\xFF\0<"s, "text/plain"},
        {"UTF-16LE byte-order mark", "\xFF\xFE<\0"s, "text/plain"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF<html>", "text/plain"},
        {"windows icon", "\0\0\1\0\1\0"s, "image/x-icon"},
        {"windows cursor", "\0\0\2\0\1\0"s, "image/x-icon"},
        {"bmp", "BM\x36\0\0\0"s, "image/bmp"},
        {"gif87a", "GIF87a..", "image/gif"},
        {"gif89a", "GIF89a..", "image/gif"},
        {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
        {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"wave", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wave"},
        {"avi",
         "RIFF\x10\0\0\0"
         "AVI LIST"s,
         "video/avi"},
        {"ogg", "OggS\0\2"s, "application/ogg"},
        {"mp3 with ID3", "ID3\4\0", "audio/mpeg"},
        {"mp4",
         "\0\0\0\x18"
         "ftypmp42\0\0\0\0mp42isom"s,
         "video/mp4"},
        {"mp4 box longer than the data",
         "\0\0\0\x40"
         "ftypmp42"s,
         "application/octet-stream"},
        {"truetype", "\0\1\0\0\0\x10"s, "font/ttf"},
        {"opentype", "OTTO\0\x10"s, "font/otf"},
        {"woff", "wOFF\0\1\0\0"s, "font/woff"},
        {"woff2", "wOF2\0\1\0\0"s, "font/woff2"},
        {"gzip", "\x1F\x8B\x08\0"s, "application/x-gzip"},
        {"zip", "PK\3\4\x14\0"s, "application/zip"},
        {"rar", "Rar \x1A\7\0\xCF"s, "application/x-rar-compressed"},
        {"plain text", "hello, world\n", "text/plain"},
        {"empty", "", "text/plain"},
        {"binary bytes",
         "abc\x01"
         "def"s,
         "application/octet-stream"},
        {"escape byte is not binary", "\x1B[0m", "text/plain"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ct::sniff(r.body), r.type);
    }
}

TEST(Sniff, LooksOnlyAtTheResourceHeader) {
    // A binary byte past the first 1,445 bytes does not count.
    std::string late(1445, 'a');
    late += '\x01';
    EXPECT_EQ(ct::sniff(late), "text/plain");
    std::string early(1444, 'a');
    early += '\x01';
    EXPECT_EQ(ct::sniff(early), "application/octet-stream");
}

TEST(Choose, ContentFirstThenTheExtension) {
    struct row {
        const char* name;
        std::string_view path;
        std::string body;
        std::string_view type;
    };
    const row rows[] = {
        {"html content, html path", "index.html", "<!doctype html>", "text/html"},
        {"html content wins over .ico", "favicon.ico", "<!doctype html>", "text/html"},
        {"png content wins over .css", "a.css", "\x89PNG\r\n\x1A\n", "image/png"},
        {"text takes the extension", "app.css", "body{}", "text/css"},
        {"text, javascript", "app.js", "let a;", "text/javascript"},
        {"text, module", "app.mjs", "export {}", "text/javascript"},
        {"text, json", "data.json", "{}", "application/json"},
        {"text, upper-case extension", "DATA.JSON", "{}", "application/json"},
        {"text, txt", "notes.txt", "hi", "text/plain"},
        {"text, unknown extension", "file.xyz", "hi", "text/html"},
        {"text, no extension", "file", "hi", "text/html"},
        {"text, dot in a folder name only", "v1.2/file", "hi", "text/html"},
        {"binary takes the extension", "app.wasm", "\0asm\1\0\0\0"s, "application/wasm"},
        {"binary, unknown extension", "blob.bin", "\0\1\2"s, "text/html"},
        {"svg skips the content test", "logo.svg", "<!doctype html>", "image/svg+xml"},
        {"svg, any case", "logo.SVG", "\x89PNG\r\n\x1A\n", "image/svg+xml"},
        {"svg-like name", "logo.svgz", "hi", "text/html"},
        {"woff2 by content", "font", "wOF2\0\1"s, "font/woff2"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ct::choose(r.path, r.body), r.type);
    }
}

}  // namespace
}  // namespace mistlane
