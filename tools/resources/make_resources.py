#!/usr/bin/python3
"""Writes the Windows resources of mistlane-desktop.exe from the manifest's values.

Every resource is written here byte for byte and handed to the resource
compiler as raw data under its numeric type, so windres adds no layout of its
own (its VERSIONINFO statement pads differently from one release to the next):

  RT_ICON 1..6      the six PNG files, in the order given (32, 16, 24, 48, 64, 256)
  RT_GROUP_ICON 32512  the icon directory listing them
  RT_VERSION 1      the version-information block
  RT_MANIFEST 1     the one-line side-by-side manifest (Common Controls v6 only)

All resources are language 1033 (LANG_ENGLISH, SUBLANG_ENGLISH_US).

Usage: make_resources.py --out DIR --version X.Y.Z --product NAME --company NAME PNG...
Writes DIR/mistlane.rc and the binary files it names.
"""

import argparse
import pathlib
import struct
import sys

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
GROUP_ICON_ID = 32512  # numeric value of IDI_APPLICATION

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class ResourceError(Exception):
    pass


# ---- Icons ------------------------------------------------------------------

def png_size(data: bytes, name: str) -> tuple[int, int]:
    """Width and height from the IHDR chunk, which must be the first chunk."""
    if len(data) < 33 or data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise ResourceError(f"{name}: not a PNG file with an IHDR chunk first")
    width, height = struct.unpack(">II", data[16:24])
    bit_depth, colour_type, _, _, interlace = data[24:29]
    if bit_depth != 8 or colour_type != 6 or interlace != 0:
        raise ResourceError(f"{name}: expected 8-bit RGBA without interlacing")
    if width != height or not 1 <= width <= 256:
        raise ResourceError(f"{name}: expected a square image of at most 256 pixels, got {width}x{height}")
    return width, height


def group_icon(images: list[tuple[int, int, int]]) -> bytes:
    """The icon directory: (width, byte size, resource id) per image, in order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    for width, size, res_id in images:
        stored = 0 if width == 256 else width  # one byte; 0 stands for 256
        out += struct.pack("<BBBBHHIH", stored, stored, 0, 0, 1, 32, size, res_id)
    return out


# ---- Version block ----------------------------------------------------------

def utf16z(text: str) -> bytes:
    return (text + "\0").encode("utf-16-le")


def pad4(data: bytes) -> bytes:
    return data + b"\0" * (-len(data) % 4)


def node(key: str, value: bytes, value_length: int, is_text: bool, children: list[bytes]) -> bytes:
    """One node of the version-information tree: wLength, wValueLength, wType,
    the key, padding to 32 bits, the value, then the children, each starting
    on a 32-bit boundary. wLength does not count padding after the last byte."""
    body = pad4(struct.pack("<HHH", 0, value_length, 1 if is_text else 0) + utf16z(key))
    body += value
    for child in children:
        body = pad4(body) + child
    if len(body) > 0xFFFF:
        raise ResourceError(f"version node {key!r} is too large")
    return struct.pack("<H", len(body)) + body[2:]


def version_block(version: tuple[int, int, int], strings: list[tuple[str, str]]) -> bytes:
    major, minor, patch = version
    file_ms = (major << 16) | minor
    file_ls = patch << 16  # fourth part 0
    fixed = struct.pack(
        "<13I",
        0xFEEF04BD,  # signature
        0x00010000,  # structure version 1.0
        file_ms, file_ls,  # file version
        file_ms, file_ls,  # product version
        0x3F,  # flags mask
        0,  # flags: no debug, pre-release, patched or special build
        0x00040004,  # VOS_NT_WINDOWS32
        1,  # VFT_APP
        0,  # subtype
        0, 0,  # date
    )
    string_nodes = [node(k, utf16z(v), len(v) + 1, True, []) for k, v in strings]
    # Language neutral (0000), code page 1200 (04b0, UTF-16), matching Translation.
    table = node("000004b0", b"", 0, True, string_nodes)
    string_info = node("StringFileInfo", b"", 0, True, [table])
    translation = node("Translation", struct.pack("<HH", 0x0000, 0x04B0), 4, False, [])
    var_info = node("VarFileInfo", b"", 0, True, [translation])
    return node("VS_VERSION_INFO", fixed, len(fixed), False, [string_info, var_info])


# ---- Side-by-side manifest --------------------------------------------------

def side_by_side_manifest() -> bytes:
    """One line: a single blank at each end, two blanks wherever a formatted
    file would break a line (between elements, before each attribute of
    assemblyIdentity and before its closing "/>"). Only the Common Controls v6
    dependency: no execution level, DPI awareness, OS list or other settings."""
    identity = "  ".join([
        "<assemblyIdentity",
        'type="win32"',
        'name="Microsoft.Windows.Common-Controls"',
        'version="6.0.0.0"',
        'processorArchitecture="*"',
        'publicKeyToken="6595b64144ccf1df"',
        'language="*"',
        "/>",
    ])
    parts = [
        '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">',
        "<dependency>",
        "<dependentAssembly>",
        identity,
        "</dependentAssembly>",
        "</dependency>",
        "</assembly>",
    ]
    return (" " + "  ".join(parts) + " ").encode("utf-8")


# ---- Driver -----------------------------------------------------------------

def parse_version(text: str) -> tuple[int, int, int]:
    parts = text.split(".")
    if len(parts) != 3 or not all(p.isdigit() for p in parts):
        raise ResourceError(f"version {text!r} is not major.minor.patch")
    values = tuple(int(p) for p in parts)
    if any(v > 0xFFFF for v in values):
        raise ResourceError(f"version {text!r} does not fit 16-bit fields")
    return values  # type: ignore[return-value]


def rc_path(path: pathlib.Path) -> str:
    text = str(path.resolve())
    if '"' in text:
        raise ResourceError(f"path {text!r} cannot be written into a resource script")
    return text.replace("\\", "/")


def write_resources(out: pathlib.Path, version_text: str, product: str, company: str,
                    pngs: list[pathlib.Path]) -> None:
    if len(pngs) != 6:
        raise ResourceError(f"expected six PNG images, got {len(pngs)}")
    out.mkdir(parents=True, exist_ok=True)
    entries = []
    lines = [
        "// Generated by tools/resources/make_resources.py. Do not edit.",
        "LANGUAGE 0x09, 0x01",  # 1033
    ]
    for res_id, png in enumerate(pngs, start=1):
        data = png.read_bytes()
        width, _ = png_size(data, str(png))
        entries.append((width, len(data), res_id))
        lines.append(f'{res_id} {RT_ICON} "{rc_path(png)}"')
    version = parse_version(version_text)
    strings = [
        ("CompanyName", company),
        ("FileDescription", product),
        ("FileVersion", version_text),
        ("ProductName", product),
        ("ProductVersion", version_text),
    ]
    blobs = {
        "group_icon.bin": (GROUP_ICON_ID, RT_GROUP_ICON, group_icon(entries)),
        "version.bin": (1, RT_VERSION, version_block(version, strings)),
        "manifest.bin": (1, RT_MANIFEST, side_by_side_manifest()),
    }
    for name, (res_id, res_type, data) in blobs.items():
        path = out / name
        if not path.exists() or path.read_bytes() != data:
            path.write_bytes(data)
        lines.append(f'{res_id} {res_type} "{rc_path(path)}"')
    script = "\n".join(lines) + "\n"
    rc = out / "mistlane.rc"
    if not rc.exists() or rc.read_text() != script:
        rc.write_text(script)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--company", required=True)
    parser.add_argument("pngs", nargs="+", type=pathlib.Path)
    args = parser.parse_args(argv)
    try:
        write_resources(args.out, args.version, args.product, args.company, args.pngs)
    except (ResourceError, OSError) as e:
        print(f"make_resources: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
