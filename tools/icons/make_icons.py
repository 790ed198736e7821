#!/usr/bin/python3
"""Renders the program icon's images from the vector source icons/icon.svg.

    make_icons.py [--source icons/icon.svg] [--out icons/]

Writes the six images of the Windows icon (16, 24, 32, 48, 64, 256), the
packaging images 128x128.png and 128x128@2x.png, icon.ico (the six PNG images
in the order 32, 16, 24, 48, 64, 256) and icon.icns.

Each size is rendered by rsvg-convert with the tile mapped onto whole pixels
(the margin of about a tenth given below), then decoded and written again by
the small encoder here, so that every PNG holds exactly IHDR, IDAT and IEND
(8 bits per channel, RGBA, no interlace) and the same source always gives the
same bytes.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import zlib

# Tile of the source drawing: 25..231 in a 256 square.
SOURCE_TILE_START = 25.0
SOURCE_TILE_SIZE = 206.0

# Transparent margin on each side, in pixels, per image size.
MARGINS = {16: 2, 24: 2, 32: 3, 48: 5, 64: 6, 128: 13, 256: 25}

# Optical sizing: at small sizes the monogram's strokes and nodes are drawn
# heavier, so that its lines stay visible where they would otherwise thin to
# a fraction of a pixel. Sizes not listed use the drawing as it is.
WEIGHT = {16: 1.5, 24: 1.4, 32: 1.25, 48: 1.1}

ICO_ORDER = [32, 16, 24, 48, 64, 256]
# (type, size) of the icns elements; all PNG-encoded.
ICNS_ELEMENTS = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128),
                 (b"ic08", 256), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256)]

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def weighted(svg, factor):
    """Scales stroke widths and circle radii inside the element with
    id="monogram" (a <g> without nested <g> ends before its own)."""
    start = svg.find('id="monogram"')
    if start < 0:
        raise SystemExit("make_icons: no element with id=\"monogram\" in the source")
    start = svg.rfind("<g", 0, start)
    depth, pos = 0, start
    for m in re.finditer(r"<g\b|</g>", svg[start:]):
        depth += 1 if m.group(0) != "</g>" else -1
        if depth == 0:
            pos = start + m.end()
            break
    else:
        raise SystemExit("make_icons: the monogram group is not closed")

    def scale(m):
        return '%s="%s"' % (m.group(1), ("%.4f" % (float(m.group(2)) * factor)).rstrip("0").rstrip("."))
    part = re.sub(r'\b(stroke-width|r)="([0-9.]+)"', scale, svg[start:pos])
    return svg[:start] + part + svg[pos:]


def svg_for_size(svg, size):
    """The source with its view box moved so the tile lands on whole pixels,
    and the monogram weighted for the size."""
    if size in WEIGHT:
        svg = weighted(svg, WEIGHT[size])
    margin = MARGINS[size]
    scale = (size - 2 * margin) / SOURCE_TILE_SIZE
    origin = SOURCE_TILE_START - margin / scale
    extent = size / scale
    root = re.search(r"<svg\b[^>]*>", svg)
    if not root:
        raise SystemExit("make_icons: no <svg> element in the source")
    tag = root.group(0)
    new_tag = tag
    for name, value in (("width", str(size)), ("height", str(size)),
                        ("viewBox", "%.6f %.6f %.6f %.6f" % (origin, origin, extent, extent))):
        new_tag, count = re.subn(r'\b%s="[^"]*"' % name, '%s="%s"' % (name, value), new_tag)
        if count != 1:
            raise SystemExit("make_icons: the <svg> element needs exactly one %s" % name)
    return svg[:root.start()] + new_tag + svg[root.end():]


def render(svg_text):
    proc = subprocess.run(["rsvg-convert", "--format", "png"], input=svg_text.encode("utf-8"),
                          stdout=subprocess.PIPE, check=True)
    return proc.stdout


def chunks(png):
    if png[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG file")
    pos = 8
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        data = png[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", png[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + data) != crc:
            raise ValueError("CRC mismatch in " + kind.decode("latin-1"))
        yield kind, data
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_rgba(png):
    """Decodes an 8-bit PNG of colour type 6 (what rsvg-convert writes)."""
    width = height = None
    idat = b""
    for kind, data in chunks(png):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError("unexpected PNG form from the renderer")
        elif kind == b"IDAT":
            idat += data
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        filt = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if filt == 1:
                line[x] = (line[x] + a) & 255
            elif filt == 2:
                line[x] = (line[x] + b) & 255
            elif filt == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif filt == 4:
                line[x] = (line[x] + paeth(a, b, c)) & 255
            elif filt != 0:
                raise ValueError("bad filter type")
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def clean_transparent(rows):
    """Fully transparent pixels carry no colour: make them 0,0,0,0, so the
    encoding does not depend on what the renderer left there."""
    out = []
    for row in rows:
        line = bytearray(row)
        for x in range(0, len(line), 4):
            if line[x + 3] == 0:
                line[x:x + 4] = b"\0\0\0\0"
        out.append(bytes(line))
    return out


def filter_row(kind, line, prev):
    out = bytearray(len(line))
    for x in range(len(line)):
        a = line[x - 4] if x >= 4 else 0
        b = prev[x]
        c = prev[x - 4] if x >= 4 else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out[x] = (line[x] - predictor) & 255
    return bytes(out)


def encode_png(width, height, rows):
    """PNG with exactly IHDR, IDAT, IEND. Each row takes the filter with the
    smallest sum of absolute values (the usual heuristic); zlib level 9."""
    raw = bytearray()
    prev = bytes(width * 4)
    for line in rows:
        best = None
        for kind in range(5):
            filtered = filter_row(kind, line, prev)
            score = sum(v if v < 128 else 256 - v for v in filtered)
            if best is None or score < best[0]:
                best = (score, kind, filtered)
        raw.append(best[1])
        raw += best[2]
        prev = line

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def make_ico(images):
    """ICONDIR + ICONDIRENTRY per image (PNG-compressed entries)."""
    header = struct.pack("<HHH", 0, 1, len(ICO_ORDER))
    offset = len(header) + 16 * len(ICO_ORDER)
    entries = b""
    data = b""
    for size in ICO_ORDER:
        png = images[size]
        dim = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        data += png
    return header + entries + data


def make_icns(images):
    body = b""
    for kind, size in ICNS_ELEMENTS:
        body += kind + struct.pack(">I", 8 + len(images[size])) + images[size]
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def generate(source_path):
    """Returns {file name: bytes} of every generated file."""
    with open(source_path, encoding="utf-8") as f:
        svg = f.read()
    images = {}
    for size in sorted(MARGINS):
        width, height, rows = decode_rgba(render(svg_for_size(svg, size)))
        if (width, height) != (size, size):
            raise SystemExit("make_icons: the renderer gave %dx%d for %d" % (width, height, size))
        images[size] = encode_png(size, size, clean_transparent(rows))
    files = {"%dx%d.png" % (s, s): images[s] for s in (16, 24, 32, 48, 64, 256)}
    files["128x128.png"] = images[128]
    files["128x128@2x.png"] = images[256]
    files["icon.ico"] = make_ico(images)
    files["icon.icns"] = make_icns(images)
    return files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=os.path.join(repo, "icons", "icon.svg"))
    parser.add_argument("--out", default=os.path.join(repo, "icons"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, data in sorted(generate(args.source).items()):
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
        print("%-16s %7d bytes" % (name, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
