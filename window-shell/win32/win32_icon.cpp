/*
 * Turns RGBA pixels into a Windows icon: the pixels are checked, reordered and copied into a
 * 32-bit bitmap, which is joined with a mask. A failure before the last step returns an empty
 * icon, and the intermediate bitmaps are released by their owners on each path.
 */
#include "win32_icon.hpp"

#include <cstring>

namespace mistlane::shell::win32 {

std::vector<std::uint8_t> rgba_to_bgra(std::span<const std::uint8_t> rgba) {
    // Bytes after the last whole pixel are dropped: 10 input bytes give 8.
    std::vector<std::uint8_t> out(rgba.size() - rgba.size() % 4);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

unique_icon make_window_icon(const manifest::rgba_image& image) {
    const std::size_t expected = std::size_t{image.width} * image.height * 4;
    // The exact size matters because the memcpy below fills a bitmap of width * height * 4 bytes.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != expected) return {};
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);  // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    unique_bitmap colour(
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!colour || bits == nullptr) return {};
    const std::vector<std::uint8_t> bgra = rgba_to_bgra(image.rgba);
    std::memcpy(bits, bgra.data(), bgra.size());
    // An all-zero mask: the alpha channel decides what is transparent.
    unique_bitmap mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr));
    if (!mask) return {};
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = colour.get();
    // CreateIconIndirect copies both bitmaps, so they may be released when this returns.
    return unique_icon(CreateIconIndirect(&info));
}

}  // namespace mistlane::shell::win32
