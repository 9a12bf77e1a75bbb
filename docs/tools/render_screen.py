#!/usr/bin/python3
"""Draws a console screen dump (tests/golden/*.screen) as a PNG, cell by cell, the way a
VGA in 80x25 text mode shows it: the 16 CGA/VGA colours, the foreground in bits 0-3 of
the attribute byte, the background in bits 4-6, and bit 7 (blink) shown steady.

The glyphs come from the Linux console fonts of Debian's console-setup-linux package
(PSF1 or PSF2, gzipped or not, with a Unicode table): the dump holds each cell's code page
437 character as Unicode, and the font's table says which glyph draws it. Several fonts can
be given; a character is drawn from the first one that has it.

    docs/tools/render_screen.py SCREEN PNG [--scale N] [--font PSF ...]
"""
import argparse
import gzip
import struct
import sys

from PIL import Image

COLUMNS, ROWS = 80, 25

# The 16 colours of the CGA/VGA text palette, attribute nibble order.
PALETTE = [
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
]

# FullGreek-VGA16 draws code page 437 in the VGA's own shapes, every character with a glyph
# of its own (Uni2-VGA16, say, draws the double lines as single ones); it lacks only four
# accented letters, which Uni2-VGA16 has in the same style.
DEFAULT_FONTS = [
    "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
]

# Code page 437's pointers as Unicode maps them, and the shapes the console fonts list
# them under.
LOOK_ALIKES = {"\u25BA": "\u25B6", "\u25C4": "\u25C0"}

PSF1_MAGIC = b"\x36\x04"
PSF2_MAGIC = b"\x72\xb5\x4a\x86"


class Font:
    """A console font: its cell size and a glyph (rows of bits, top first) per code point."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        if data[:2] == PSF1_MAGIC:
            self._read_psf1(data)
        elif data[:4] == PSF2_MAGIC:
            self._read_psf2(data)
        else:
            raise ValueError(f"{path}: not a PSF font")
        if not self.glyph_of:
            raise ValueError(f"{path}: the font has no Unicode table")

    def _read_psf1(self, data):
        mode, self.height = data[2], data[3]
        self.width = 8
        count = 512 if mode & 0x01 else 256
        self.glyphs = [data[4 + i * self.height:4 + (i + 1) * self.height] for i in range(count)]
        self.glyph_of = {}
        if mode & 0x02:
            self._read_psf1_table(data, 4 + count * self.height, count)

    def _read_psf1_table(self, data, pos, count):
        glyph, in_sequence = 0, False
        while glyph < count and pos + 2 <= len(data):
            (value,) = struct.unpack_from("<H", data, pos)
            pos += 2
            if value == 0xFFFF:
                glyph, in_sequence = glyph + 1, False
            elif value == 0xFFFE:
                in_sequence = True  # combining sequences follow: not single characters
            elif not in_sequence:
                self.glyph_of.setdefault(chr(value), glyph)

    def _read_psf2(self, data):
        _, header_size, flags, count, size, self.height, self.width = struct.unpack_from("<7I", data, 4)
        self.glyphs = [data[header_size + i * size:header_size + (i + 1) * size] for i in range(count)]
        self.glyph_of = {}
        if flags & 0x01:
            self._read_psf2_table(data[header_size + count * size:], count)

    def _read_psf2_table(self, table, count):
        pos = 0
        for glyph in range(count):
            end = table.index(b"\xff", pos)
            singles = table[pos:end].split(b"\xfe")[0]  # sequences follow the first 0xFE
            for ch in singles.decode("utf-8"):
                self.glyph_of.setdefault(ch, glyph)
            pos = end + 1

    def mask(self, ch):
        """The glyph of `ch` as a 1-bit image, or None when the font lacks it."""
        index = self.glyph_of.get(ch)
        if index is None:
            return None
        row_bytes = (self.width + 7) // 8
        bits = self.glyphs[index]
        image = Image.new("1", (self.width, self.height))
        for y in range(self.height):
            row = int.from_bytes(bits[y * row_bytes:(y + 1) * row_bytes], "big")
            for x in range(self.width):
                if row >> (row_bytes * 8 - 1 - x) & 1:
                    image.putpixel((x, y), 1)
        return image


def read_screen(path):
    """The 25 rows of characters and of attribute bytes of a screen dump."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")  # not splitlines: a cell may hold U+2028 or the like
    if len(lines) < 2 * ROWS + 1 or lines[ROWS] != "":
        raise ValueError(f"{path}: expected {ROWS} rows of characters, a blank line and {ROWS} of attributes")
    characters = []
    for number, line in enumerate(lines[:ROWS], 1):
        if len(line) != COLUMNS + 1 or line[-1] != "|":
            raise ValueError(f"{path}: character row {number} is not {COLUMNS} cells and a '|'")
        characters.append(line[:COLUMNS])
    attributes = []
    for number, line in enumerate(lines[ROWS + 1:2 * ROWS + 1], 1):
        if len(line) != 2 * COLUMNS:
            raise ValueError(f"{path}: attribute row {number} is not {COLUMNS} hex pairs")
        attributes.append(bytes.fromhex(line))
    return characters, attributes


class GlyphSource:
    """Masks from a stack of fonts of one cell size, the first font that has a glyph wins."""

    def __init__(self, paths):
        self.fonts = [Font(p) for p in paths]
        sizes = {(f.width, f.height) for f in self.fonts}
        if len(sizes) != 1:
            raise ValueError("the fonts differ in cell size: " + ", ".join(f"{w}x{h}" for w, h in sizes))
        (self.width, self.height), = sizes
        self._masks = {}

    def mask(self, ch):
        if ch not in self._masks:
            found = self._find(ch)
            if found is None and ch in LOOK_ALIKES:
                found = self._find(LOOK_ALIKES[ch])
            self._masks[ch] = found
        return self._masks[ch]

    def _find(self, ch):
        for font in self.fonts:
            found = font.mask(ch)
            if found is not None:
                return found
        return None


def render(characters, attributes, glyphs):
    """The screen as a paletted image, one font cell per console cell."""
    image = Image.new("P", (COLUMNS * glyphs.width, ROWS * glyphs.height))
    image.putpalette([c >> shift & 0xFF for c in PALETTE for shift in (16, 8, 0)])
    missing = set()
    for row in range(ROWS):
        for column in range(COLUMNS):
            ch, attr = characters[row][column], attributes[row][column]
            left, top = column * glyphs.width, row * glyphs.height
            box = (left, top, left + glyphs.width, top + glyphs.height)
            image.paste((attr >> 4) & 0x07, box)  # bit 7 is blink: shown steady
            if ch == " ":
                continue
            mask = glyphs.mask(ch)
            if mask is None:
                missing.add(ch)
                continue
            image.paste(attr & 0x0F, box, mask)
    return image, missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("screen", help="a screen dump: 25 rows of characters, a blank line, 25 rows of attributes")
    parser.add_argument("png", help="the picture to write")
    parser.add_argument("--scale", type=int, default=1, help="each font pixel as NxN pixels (default 1)")
    parser.add_argument("--font", action="append", help="a PSF font with a Unicode table; repeat for fallbacks")
    args = parser.parse_args()
    try:
        characters, attributes = read_screen(args.screen)
        glyphs = GlyphSource(args.font or DEFAULT_FONTS)
    except (OSError, ValueError) as error:
        sys.exit(f"render_screen: {error}")
    image, missing = render(characters, attributes, glyphs)
    if missing:
        listed = " ".join(f"U+{ord(c):04X}" for c in sorted(missing))
        sys.exit(f"render_screen: no font has a glyph for {listed}")
    if args.scale > 1:
        image = image.resize((image.width * args.scale, image.height * args.scale), Image.NEAREST)
    image.save(args.png, optimize=True)


if __name__ == "__main__":
    main()
