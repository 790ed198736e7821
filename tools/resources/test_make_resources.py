#!/usr/bin/python3
"""The resource generator's refusals and the layout rules of what it writes.
The byte-for-byte check of the finished executable is tests/wine/check_pe.py;
this one runs on every build host and feeds the generator bad input."""

import importlib.util
import pathlib
import struct
import sys
import tempfile
import unittest
import zlib

HERE = pathlib.Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("make_resources", HERE / "make_resources.py")
make_resources = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_resources)


def png(edge: int, bit_depth: int = 8, colour_type: int = 6, interlace: int = 0, height: int | None = None) -> bytes:
    height = edge if height is None else height
    raw = b"".join(b"\0" + b"\x10\x20\x30\xff" * edge for _ in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", edge, height, bit_depth, colour_type, 0, 0, interlace)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


class generator(unittest.TestCase):
    def write(self, folder: pathlib.Path, images: list[tuple[str, bytes]]) -> list[pathlib.Path]:
        paths = []
        for name, data in images:
            p = folder / name
            p.write_bytes(data)
            paths.append(p)
        return paths

    def good_images(self) -> list[tuple[str, bytes]]:
        return [(f"{n}.png", png(n)) for n in (32, 16, 24, 48, 64, 256)]

    def test_refuses_bad_input(self):
        rows = [
            ("five images", self.good_images()[:5], "0.2.1", "expected six PNG images"),
            ("not a PNG", [("32.png", b"GIF89a" + b"\0" * 40)] + self.good_images()[1:], "0.2.1", "not a PNG"),
            ("palette image", [("32.png", png(32, colour_type=3))] + self.good_images()[1:], "0.2.1", "8-bit RGBA"),
            ("16-bit channels", [("32.png", png(32, bit_depth=16))] + self.good_images()[1:], "0.2.1", "8-bit RGBA"),
            ("interlaced", [("32.png", png(32, interlace=1))] + self.good_images()[1:], "0.2.1", "8-bit RGBA"),
            ("not square", [("32.png", png(32, height=31))] + self.good_images()[1:], "0.2.1", "square"),
            ("too large", self.good_images()[:5] + [("512.png", png(512))], "0.2.1", "square"),
            ("two-part version", self.good_images(), "0.2", "major.minor.patch"),
            ("pre-release version", self.good_images(), "0.2.1-rc.1", "major.minor.patch"),
            ("version field too big", self.good_images(), "0.65536.1", "16-bit"),
        ]
        for name, images, version, message in rows:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                folder = pathlib.Path(d)
                paths = self.write(folder, images)
                with self.assertRaises(make_resources.ResourceError) as caught:
                    make_resources.write_resources(folder / "out", version, "Mistlane", "mistlane", paths)
                self.assertIn(message, str(caught.exception))
                self.assertFalse((folder / "out" / "mistlane.rc").exists())

    def test_writes_the_script_and_blobs(self):
        with tempfile.TemporaryDirectory() as d:
            folder = pathlib.Path(d)
            paths = self.write(folder, self.good_images())
            out = folder / "out"
            make_resources.write_resources(out, "0.2.1", "Mistlane", "mistlane", paths)
            script = (out / "mistlane.rc").read_text().splitlines()
            self.assertEqual(script[1], "LANGUAGE 0x09, 0x01")
            self.assertEqual([line.split()[:2] for line in script[2:]],
                             [[str(i), "3"] for i in range(1, 7)] + [["32512", "14"], ["1", "16"], ["1", "24"]])
            group = (out / "group_icon.bin").read_bytes()
            self.assertEqual(len(group), 90)
            last = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * 5)
            self.assertEqual(last, (0, 0, 0, 0, 1, 32, len(png(256)), 6))
            self.assertEqual(len((out / "version.bin").read_bytes()), 476)
            self.assertEqual(len((out / "manifest.bin").read_bytes()), 334)
            # Unchanged input leaves the outputs untouched (no rebuild of the executable).
            before = {p.name: p.stat().st_mtime_ns for p in out.iterdir()}
            make_resources.write_resources(out, "0.2.1", "Mistlane", "mistlane", paths)
            self.assertEqual({p.name: p.stat().st_mtime_ns for p in out.iterdir()}, before)

    def test_version_block_follows_the_version_and_names(self):
        block = make_resources.version_block((1, 22, 333), [("CompanyName", "acme"), ("ProductVersion", "1.22.333")])
        self.assertEqual(struct.unpack_from("<H", block, 0)[0], len(block))
        fixed = struct.unpack_from("<13I", block, 40)
        self.assertEqual(fixed[2:6], ((1 << 16) | 22, 333 << 16, (1 << 16) | 22, 333 << 16))
        self.assertIn("acme\0".encode("utf-16-le"), block)
        self.assertEqual(len(block) % 2, 0)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
