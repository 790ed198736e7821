#!/usr/bin/python3
"""Checks the committed icon files in icons/.

1. Regenerating them from icons/icon.svg with tools/icons/make_icons.py gives
   the same bytes, file for file.
2. Every PNG holds exactly the chunks IHDR, IDAT, IEND, 8 bits per channel,
   colour type 6, no interlace, at its size.
3. The tile leaves the transparent margin of its size: fully transparent just
   outside the tile edge, fully opaque cream just inside, at the middle of
   each side.
4. icon.ico holds the six PNG images in the order 32, 16, 24, 48, 64, 256,
   byte for byte the committed files; icon.icns holds PNG elements that are
   the committed files.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

REPO = None
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
SIX = {16: 2, 24: 2, 32: 3, 48: 5, 64: 6, 256: 25}
PACKAGING = {"128x128.png": (128, 13), "128x128@2x.png": (256, 25)}
GENERATED = ["%dx%d.png" % (s, s) for s in SIX] + list(PACKAGING) + ["icon.ico", "icon.icns"]


def read(name):
    with open(os.path.join(REPO, "icons", name), "rb") as f:
        return f.read()


def png_chunks(data):
    assert data[:8] == PNG_SIGNATURE, "no PNG signature"
    pos, out = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, "CRC of %r" % kind
        out.append((kind, body))
        pos += 12 + length
    assert pos == len(data), "bytes after the last chunk"
    return out


def decode(data):
    chunks = png_chunks(data)
    width, height = struct.unpack(">II", chunks[0][1][:8])
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b, c = prev[x], (prev[x - 4] if x >= 4 else 0)
            if f == 4:
                p = a + b - c
                pr = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c) else c)
            else:
                pr = (0, a, b, (a + b) // 2)[f]
            line[x] = (line[x] + pr) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


class IconFiles(unittest.TestCase):
    def test_regenerating_changes_nothing(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(REPO, "tools", "icons", "make_icons.py"),
                            "--source", os.path.join(REPO, "icons", "icon.svg"), "--out", out],
                           check=True, stdout=subprocess.DEVNULL)
            made = sorted(os.listdir(out))
            self.assertEqual(made, sorted(GENERATED))
            for name in made:
                with self.subTest(name):
                    with open(os.path.join(out, name), "rb") as f:
                        self.assertEqual(f.read(), read(name), "%s differs when regenerated" % name)

    def test_each_png_has_exactly_the_three_chunks_and_the_form(self):
        sizes = {"%dx%d.png" % (s, s): s for s in SIX}
        sizes.update({n: s for n, (s, _) in PACKAGING.items()})
        for name, size in sizes.items():
            with self.subTest(name):
                chunks = png_chunks(read(name))
                self.assertEqual([k for k, _ in chunks], [b"IHDR", b"IDAT", b"IEND"])
                self.assertEqual(struct.unpack(">IIBBBBB", chunks[0][1]), (size, size, 8, 6, 0, 0, 0))
                self.assertEqual(chunks[2][1], b"")

    def test_tile_margin_at_each_size(self):
        cases = [("%dx%d.png" % (s, s), s, m) for s, m in SIX.items()]
        cases += [(n, s, m) for n, (s, m) in PACKAGING.items()]
        for name, size, margin in cases:
            with self.subTest(name):
                _, _, rows = decode(read(name))
                mid = size // 2
                px = lambda x, y: rows[y][x * 4:x * 4 + 4]
                for outside, inside in (((margin - 1, mid), (margin, mid)),
                                        ((size - margin, mid), (size - margin - 1, mid)),
                                        ((mid, margin - 1), (mid, margin)),
                                        ((mid, size - margin), (mid, size - margin - 1))):
                    self.assertEqual(px(*outside)[3], 0, "outside the tile at %r" % (outside,))
                    self.assertEqual(px(*inside), b"\xf5\xf0\xe8\xff", "tile edge at %r" % (inside,))
                self.assertEqual(px(0, 0), b"\0\0\0\0")

    def test_ico_holds_the_six_images_in_order(self):
        ico = read("icon.ico")
        reserved, kind, count = struct.unpack("<HHH", ico[:6])
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        order = []
        for i in range(count):
            w, h, colours, res, planes, bpp, size, offset = struct.unpack(
                "<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
            dim = w or 256
            order.append(dim)
            self.assertEqual((w, h, colours, res, planes, bpp), (w, w, 0, 0, 1, 32))
            self.assertEqual(ico[offset:offset + size], read("%dx%d.png" % (dim, dim)))
        self.assertEqual(order, [32, 16, 24, 48, 64, 256])

    def test_icns_elements_are_the_png_images(self):
        icns = read("icon.icns")
        self.assertEqual(icns[:4], b"icns")
        self.assertEqual(struct.unpack(">I", icns[4:8])[0], len(icns))
        pos, found = 8, {}
        while pos < len(icns):
            kind, length = struct.unpack(">4sI", icns[pos:pos + 8])
            found[kind] = icns[pos + 8:pos + length]
            pos += length
        self.assertEqual(pos, len(icns))
        expect = {b"icp4": "16x16.png", b"icp5": "32x32.png", b"icp6": "64x64.png",
                  b"ic07": "128x128.png", b"ic08": "256x256.png", b"ic11": "32x32.png",
                  b"ic12": "64x64.png", b"ic13": "128x128@2x.png"}
        self.assertEqual(sorted(found), sorted(expect))
        for kind, name in expect.items():
            self.assertEqual(found[kind], read(name), kind)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    args, rest = parser.parse_known_args()
    REPO = args.repo
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
