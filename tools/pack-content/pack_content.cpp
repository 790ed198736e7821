// pack-content: the build-time generator of the embedded content.
//
//   pack-content table --page <index.html> --icon <32x32.png>
//                      --icon-set <a.png,b.png,...> --output <file.cpp>
//     Compresses the splash page with Brotli (quality 11) and decodes the
//     32 x 32 PNG and each square PNG of the icon set into straight RGBA,
//     then writes a C++ source that defines mistlane::content::embedded_table(),
//     default_window_icon() and window_icon_set() over constant arrays
//     (read-only data).
//
//   pack-content bytes --input <file> --symbol <name> --output <file.cpp>
//     Writes the file's bytes as a constant array behind a function
//     `std::span<const std::uint8_t> mistlane::fixtures::<name>()`; tests use
//     it to carry their reference data inside the test executable (so they
//     also run under wine, where the build tree's paths are not at hand).
//     With `--compress brotli` the array holds the file's Brotli stream.
//
// Runs on the build host only (also for the Windows cross build).
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

[[noreturn]] void die(const std::string& message) { throw std::runtime_error(message); }

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot open " + path);
    bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) die("cannot read " + path);
    return data;
}

void write_file_if_changed(const std::string& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == text) return;  // keeps the timestamp, so nothing recompiles
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) die("cannot write " + path);
}

// --- Brotli -----------------------------------------------------------------

bytes expand(const bytes& compressed, std::size_t expected_size) {
    bytes out(expected_size);
    std::size_t out_size = out.size();
    if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size, out.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != expected_size)
        die("the compressed page does not expand to the page");
    out.resize(out_size);
    return out;
}

// Quality 11 in text mode; of the window sizes that the format allows, the one
// giving the shortest stream (ties: the smallest window) is kept. The choice
// is deterministic, so the same page always gives the same stream.
bytes compress(const bytes& input) {
    bytes best;
    for (int lgwin = BROTLI_MIN_WINDOW_BITS; lgwin <= BROTLI_MAX_WINDOW_BITS; ++lgwin) {
        bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 64);
        std::size_t out_size = out.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, lgwin, BROTLI_MODE_TEXT, input.size(), input.data(), &out_size,
                                   out.data()))
            die("brotli compression failed");
        out.resize(out_size);
        if (best.empty() || out.size() < best.size()) best = std::move(out);
    }
    if (expand(best, input.size()) != input) die("brotli round trip changed the page");
    return best;
}

// --- PNG (ISO/IEC 15948): just what the committed icon needs ------------------

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Decodes an 8-bit RGBA, non-interlaced PNG of the given size into straight
// RGBA, rows from the top. Every chunk's CRC is checked; any other form is an
// error rather than a guess.
bytes decode_png_rgba(const bytes& png, std::uint32_t want_width, std::uint32_t want_height) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) die("icon: not a PNG file");
    std::size_t pos = 8;
    bool seen_header = false, seen_end = false;
    std::uint32_t width = 0, height = 0;
    bytes idat;
    while (pos < png.size() && !seen_end) {
        if (png.size() - pos < 12) die("icon: truncated chunk");
        const std::uint32_t length = be32(&png[pos]);
        if (length > png.size() - pos - 12) die("icon: chunk longer than the file");
        const std::uint8_t* type = &png[pos + 4];
        const std::uint8_t* data = &png[pos + 8];
        const std::uint32_t crc = be32(data + length);
        if (crc32(crc32(0, nullptr, 0), type, length + 4) != crc) die("icon: chunk CRC mismatch");
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (!seen_header && name != "IHDR") die("icon: IHDR is not the first chunk");
        if (name == "IHDR") {
            if (seen_header || length != 13) die("icon: bad IHDR");
            seen_header = true;
            width = be32(data);
            height = be32(data + 4);
            if (data[8] != 8 || data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                die("icon: not 8-bit RGBA without interlacing");
        } else if (name == "IDAT") {
            idat.insert(idat.end(), data, data + length);
        } else if (name == "IEND") {
            seen_end = true;
        } else if ((type[0] & 0x20) == 0) {
            die("icon: unexpected critical chunk " + name);
        }
        pos += std::size_t{length} + 12;
    }
    if (!seen_end) die("icon: no IEND chunk");
    if (width != want_width || height != want_height) die("icon: wrong size");

    const std::size_t stride = std::size_t{width} * 4;
    bytes raw(height * (stride + 1));
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_size, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
        raw_size != raw.size())
        die("icon: image data does not inflate to the image size");

    bytes rgba(height * stride);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &rgba[y * stride];
        const std::uint8_t* up = y > 0 ? &rgba[(y - 1) * stride] : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= 4 ? out[x - 4] : 0;
            const int b = up ? up[x] : 0;
            const int c = (up && x >= 4) ? up[x - 4] : 0;
            int predictor = 0;
            switch (filter) {
            case 0: predictor = 0; break;
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: predictor = paeth(a, b, c); break;
            default: die("icon: bad filter type");
            }
            out[x] = static_cast<std::uint8_t>(in[x] + predictor);
        }
    }
    return rgba;
}

// --- C++ output -----------------------------------------------------------------

std::string array_body(const bytes& data) {
    std::ostringstream out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 16 == 0) out << "\n    ";
        char cell[8];
        std::snprintf(cell, sizeof cell, "0x%02x,", data[i]);
        out << cell;
    }
    out << "\n";
    return out.str();
}

std::map<std::string, std::string> options(int argc, char** argv, int first) {
    std::map<std::string, std::string> result;
    for (int i = first; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) die("bad argument: " + key);
        result[key.substr(2)] = argv[i + 1];
    }
    return result;
}

std::string need(const std::map<std::string, std::string>& opts, const std::string& key) {
    const auto it = opts.find(key);
    if (it == opts.end()) die("missing --" + key);
    return it->second;
}

// The width and height in a PNG's header (IHDR, the first chunk).
std::pair<std::uint32_t, std::uint32_t> png_size(const bytes& png) {
    if (png.size() < 24) die("icon: not a PNG file");
    return {be32(&png[16]), be32(&png[20])};
}

int make_table(const std::map<std::string, std::string>& opts) {
    const bytes page = read_file(need(opts, "page"));
    const bytes compressed = compress(page);
    const bytes icon = decode_png_rgba(read_file(need(opts, "icon")), 32, 32);

    // The icon set, smallest first, one square image per size.
    struct set_image {
        std::uint32_t size;
        bytes rgba;
    };
    std::vector<set_image> icon_set;
    {
        std::stringstream list(need(opts, "icon-set"));
        std::string path;
        while (std::getline(list, path, ',')) {
            const bytes png = read_file(path);
            const auto [width, height] = png_size(png);
            if (width != height || width == 0 || width > 1024) die("icon set: " + path + " is not a square icon");
            for (const auto& known : icon_set)
                if (known.size == width) die("icon set: two images of " + std::to_string(width) + " pixels");
            icon_set.push_back({width, decode_png_rgba(png, width, height)});
        }
        if (icon_set.empty()) die("icon set: no images");
        std::sort(icon_set.begin(), icon_set.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
    }
    std::ostringstream set_arrays, set_entries;
    std::size_t set_bytes = 0;
    for (const auto& image : icon_set) {
        const std::string n = std::to_string(image.size);
        set_arrays << "// " << n << " x " << n << ", straight RGBA, rows from the top.\n"
                   << "constexpr std::uint8_t window_icon_" << n << "[] = {" << array_body(image.rgba) << "};\n\n";
        set_entries << "    {" << n << ", " << n << ", std::span<const std::uint8_t>(window_icon_" << n << ")},\n";
        set_bytes += image.rgba.size();
    }

    std::ostringstream out;
    out << "// Generated by tools/pack-content; do not edit.\n"
           "#include <cstdint>\n\n"
           "#include \"mistlane/content/embedded.hpp\"\n\n"
           "namespace mistlane::content {\n"
           "namespace {\n\n"
           "// /index.html: "
        << page.size() << " bytes, Brotli quality 11: " << compressed.size()
        << " bytes.\n"
           "constexpr std::uint8_t index_html[] = {"
        << array_body(compressed)
        << "};\n\n"
           "// 32 x 32, straight RGBA, rows from the top.\n"
           "constexpr std::uint8_t window_icon[] = {"
        << array_body(icon)
        << "};\n"
           "static_assert(sizeof window_icon == 32 * 32 * 4);\n\n"
        << set_arrays.str() << "constexpr manifest::rgba_image icon_set[] = {\n"
        << set_entries.str()
        << "};\n\n"
           "constexpr manifest::content_entry entries[] = {\n"
           "    {\"/index.html\", std::span<const std::uint8_t>(index_html)},\n"
           "};\n\n"
           "constexpr manifest::content_table table{std::span<const manifest::content_entry>(entries)};\n\n"
           "}  // namespace\n\n"
           "const manifest::content_table& embedded_table() noexcept { return table; }\n\n"
           "manifest::rgba_image default_window_icon() noexcept {\n"
           "    return manifest::rgba_image{32, 32, std::span<const std::uint8_t>(window_icon)};\n"
           "}\n\n"
           "std::span<const manifest::rgba_image> window_icon_set() noexcept { return icon_set; }\n\n"
           "}  // namespace mistlane::content\n";
    write_file_if_changed(need(opts, "output"), out.str());
    std::cout << "pack-content: /index.html " << page.size() << " bytes -> " << compressed.size()
              << " bytes (Brotli quality 11); window icon " << icon.size() << " bytes; icon set of " << icon_set.size()
              << " sizes, " << set_bytes << " bytes\n";
    return 0;
}

int make_bytes(const std::map<std::string, std::string>& opts) {
    bytes data = read_file(need(opts, "input"));
    if (const auto it = opts.find("compress"); it != opts.end() && it->second == "brotli") data = compress(data);
    const std::string symbol = need(opts, "symbol");
    std::ostringstream out;
    out << "// Generated by tools/pack-content; do not edit.\n"
           "#include <cstdint>\n#include <span>\n\n"
           "namespace mistlane::fixtures {\n"
           "namespace {\n"
           "constexpr std::uint8_t data[] = {"
        << (data.empty() ? std::string("0") : array_body(data))
        << "};\n"
           "}  // namespace\n\n"
           "std::span<const std::uint8_t> "
        << symbol << "() noexcept {\n    return std::span<const std::uint8_t>(data, " << data.size()
        << ");\n}\n\n"
           "}  // namespace mistlane::fixtures\n";
    write_file_if_changed(need(opts, "output"), out.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2) die("usage: pack-content table|bytes --option value ...");
        const std::string mode = argv[1];
        const auto opts = options(argc, argv, 2);
        if (mode == "table") return make_table(opts);
        if (mode == "bytes") return make_bytes(opts);
        die("unknown mode " + mode);
    } catch (const std::exception& e) {
        std::cerr << "pack-content: " << e.what() << "\n";
        return 1;
    }
}
