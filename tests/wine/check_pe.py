#!/usr/bin/python3
"""Checks the built mistlane-desktop.exe: machine, subsystem, imports and every
resource byte for byte. The expected values are written out here, not taken
from the resource generator, so a fault in the generator shows up.

Usage: check_pe.py EXE ICON_DIR
"""

import pathlib
import struct
import sys
import unittest

import pefile

EXE: pathlib.Path
ICON_DIR: pathlib.Path

LANG_EN_US = 1033
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

# (resource id, edge length) in resource order.
ICON_ORDER = [(1, 32), (2, 16), (3, 24), (4, 48), (5, 64), (6, 256)]

MANIFEST = (
    ' <assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
    '  <dependency>  <dependentAssembly>  <assemblyIdentity  type="win32"'
    '  name="Microsoft.Windows.Common-Controls"  version="6.0.0.0"'
    '  processorArchitecture="*"  publicKeyToken="6595b64144ccf1df"  language="*"  />'
    '  </dependentAssembly>  </dependency>  </assembly> '
).encode("utf-8")

VERSION_STRINGS = [
    ("CompanyName", "mistlane"),
    ("FileDescription", "Mistlane"),
    ("FileVersion", "0.2.1"),
    ("ProductName", "Mistlane"),
    ("ProductVersion", "0.2.1"),
]

# DLLs that ship with Windows. Anything else imported (WebView2Loader.dll,
# libstdc++-6.dll, libwinpthread-1.dll, ...) would have to sit beside the
# executable; the loader DLL is loaded at run time instead.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
    "advapi32.dll", "comctl32.dll", "dwmapi.dll", "shlwapi.dll", "uxtheme.dll", "msvcrt.dll",
    "ntdll.dll", "shcore.dll", "ws2_32.dll", "bcrypt.dll", "version.dll",
}


def resources(pe: pefile.PE) -> dict[tuple[int, int, int], bytes]:
    """(type, id, language) -> data; names (string keys) are reported as such."""
    out = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.name is not None:
            raise AssertionError(f"named resource type {type_entry.name}")
        for id_entry in type_entry.directory.entries:
            if id_entry.name is not None:
                raise AssertionError(f"named resource {id_entry.name} of type {type_entry.id}")
            for lang_entry in id_entry.directory.entries:
                rva = lang_entry.data.struct.OffsetToData
                size = lang_entry.data.struct.Size
                out[(type_entry.id, id_entry.id, lang_entry.id)] = pe.get_data(rva, size)
    return out


def read_node(data: bytes, offset: int) -> dict:
    """One version-information node, parsed strictly from `data`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if end > len(data) or length < 6:
        raise AssertionError(f"node at {offset} runs past the block")
    pos = offset + 6
    key_end = data.index(b"\0\0", pos)
    while (key_end - pos) % 2:
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[pos:key_end].decode("utf-16-le")
    pos = key_end + 2
    pos += -pos % 4
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + value_bytes]
    pos += value_bytes
    children = []
    while True:
        pos += -pos % 4
        if pos >= end:
            break
        child = read_node(data, pos)
        children.append(child)
        pos += child["length"]
    return {"length": length, "value_length": value_length, "type": kind, "key": key,
            "value": value, "children": children}


class executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(str(EXE))
        cls.res = resources(cls.pe)

    def test_machine_and_subsystem(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x8664, "x86-64")
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2, "Windows GUI subsystem")

    def test_only_system_dlls_are_imported(self):
        dlls = sorted(e.dll.decode().lower() for e in self.pe.DIRECTORY_ENTRY_IMPORT)
        print("imports:", ", ".join(dlls))
        outside = [d for d in dlls if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")]
        self.assertEqual(outside, [], "only system DLLs may be imported")
        self.assertNotIn("webview2loader.dll", dlls)

    def test_resource_directory_is_exactly_ours(self):
        expected = {(RT_ICON, i, LANG_EN_US) for i, _ in ICON_ORDER}
        expected |= {(RT_GROUP_ICON, 32512, LANG_EN_US), (RT_VERSION, 1, LANG_EN_US),
                     (RT_MANIFEST, 1, LANG_EN_US)}
        self.assertEqual(set(self.res), expected)

    def test_icons_are_the_png_files(self):
        for res_id, edge in ICON_ORDER:
            with self.subTest(id=res_id, edge=edge):
                png = (ICON_DIR / f"{edge}x{edge}.png").read_bytes()
                self.assertEqual(self.res[(RT_ICON, res_id, LANG_EN_US)], png)

    def test_group_directory(self):
        group = self.res[(RT_GROUP_ICON, 32512, LANG_EN_US)]
        self.assertEqual(len(group), 90)
        self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, 6))
        for n, (res_id, edge) in enumerate(ICON_ORDER):
            with self.subTest(entry=n + 1):
                fields = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * n)
                size = (ICON_DIR / f"{edge}x{edge}.png").stat().st_size
                stored = 0 if edge == 256 else edge
                self.assertEqual(fields, (stored, stored, 0, 0, 1, 32, size, res_id))

    def test_version_block(self):
        block = self.res[(RT_VERSION, 1, LANG_EN_US)]
        self.assertEqual(len(block), 476)
        root = read_node(block, 0)
        self.assertEqual((root["key"], root["type"], root["value_length"], root["length"]),
                         ("VS_VERSION_INFO", 0, 52, 476))
        fixed = struct.unpack("<13I", root["value"])
        self.assertEqual(fixed, (0xFEEF04BD, 0x00010000, 0x00000002, 0x00010000,
                                 0x00000002, 0x00010000, 0x3F, 0, 0x00040004, 1, 0, 0, 0))
        self.assertEqual([c["key"] for c in root["children"]], ["StringFileInfo", "VarFileInfo"])
        string_info, var_info = root["children"]
        self.assertEqual([t["key"] for t in string_info["children"]], ["000004b0"])
        table = string_info["children"][0]
        got = [(s["key"], s["value"].decode("utf-16-le")) for s in table["children"]]
        self.assertEqual(got, [(k, v + "\0") for k, v in VERSION_STRINGS])
        for s in table["children"]:
            self.assertEqual(s["type"], 1, s["key"])
        self.assertEqual(len(var_info["children"]), 1)
        translation = var_info["children"][0]
        self.assertEqual(translation["key"], "Translation")
        self.assertEqual(struct.unpack("<HH", translation["value"]), (0x0000, 0x04B0))

    def test_version_query_finds_no_english_table(self):
        tables = [table.LangID for info in self.pe.FileInfo for entry in info
                  if entry.Key == b"StringFileInfo" for table in entry.StringTable]
        self.assertEqual(tables, [b"000004b0"])
        strings = dict(self.pe.FileInfo[0][0].StringTable[0].entries) if tables else {}
        self.assertEqual(strings[b"FileVersion"], b"0.2.1")

    def test_side_by_side_manifest(self):
        manifest = self.res[(RT_MANIFEST, 1, LANG_EN_US)]
        self.assertEqual(len(MANIFEST), 334)
        self.assertEqual(manifest, MANIFEST)
        self.assertFalse(manifest.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", manifest)


def main() -> int:
    global EXE, ICON_DIR
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    EXE, ICON_DIR = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(executable)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
