#!/usr/bin/env python3
"""Draws the 30 button label pictures of kavenv's main screen and writes them, encoded in
the label-picture format, to env/screen/label_pictures.cpp.

Every label shows its text in colour 14 with a black shadow on colour 7; the large buttons
carry a small picture above the text (a blue question mark, four colour or grey bars, a
projector, an open door). The text comes from the 6x12 Terminus console font of Debian's
console-setup-linux package, the question mark from DejaVu Sans (fonts-dejavu-core)
through ImageMagick. The output is committed; the build does not run this tool.

Label picture format: 16-bit width, 16-bit height, then pixels two per byte, high nibble
first, rows packed with nothing between them; byte DDh followed by k stands for the run k
of the run table (count, byte): (20,77h) (40,88h) (10,00h) (10,77h) (10,88h) (10,66h).

Usage: tools/make_labels.py [OUTPUT]   (default env/screen/label_pictures.cpp)
"""
import gzip
import struct
import subprocess
import sys

FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf'
CONSOLE_FONT = '/usr/share/consolefonts/Lat15-Terminus12x6.psf.gz'


def load_psf(path):
    """Glyph rows (lists of 0/1) of a PSF 1 or 2 console font, by character."""
    data = gzip.open(path).read()
    if data[:2] == b'\x36\x04':
        mode, size = data[2], data[3]
        count, height, width, offset = (512 if mode & 1 else 256), size, 8, 4
        has_table = mode & 2
    else:
        _, _, offset, flags, count, size, height, width = struct.unpack('<4sIIIIIII', data[:32])
        has_table = flags & 1
    row_bytes = (width + 7) // 8
    glyphs = []
    for g in range(count):
        raw = data[offset + g * size: offset + (g + 1) * size]
        glyphs.append([[(raw[r * row_bytes + c // 8] >> (7 - c % 8)) & 1 for c in range(width)]
                       for r in range(height)])
    table = {}
    position = offset + count * size
    if has_table and data[:2] != b'\x36\x04':
        for g in range(count):
            end = data.index(b'\xff', position)
            entry = data[position:end].split(b'\xfe')[0]
            for ch in entry.decode('utf-8', 'ignore'):
                table.setdefault(ch, g)
            position = end + 1
    else:
        table = {chr(g): g for g in range(count)}
    return {ch: glyphs[g] for ch, g in table.items()}


PSF = load_psf(CONSOLE_FONT)
FACE, TEXT, SHADOW = 7, 14, 0
RUNS = [(20, 0x77), (40, 0x88), (10, 0x00), (10, 0x77), (10, 0x88), (10, 0x66)]


def render_text(text, pointsize):
    """Ink of `text` as rows of 0/1, cropped to its bounding box."""
    width, height = 240, 40
    out = subprocess.run(
        ['convert', '+antialias', '-size', f'{width}x{height}', 'xc:white', '-font', FONT,
         '-pointsize', str(pointsize), '-fill', 'black', '-annotate', '+4+28', text,
         '-compress', 'none', 'pbm:-'], capture_output=True, check=True).stdout.decode().split()
    bits = [int(b) for b in out[3:]]
    rows = [bits[r * width:(r + 1) * width] for r in range(height)]
    ys = [r for r in range(height) if any(rows[r])]
    xs = [c for c in range(width) if any(rows[r][c] for r in range(height))]
    return [row[xs[0]:xs[-1] + 1] for row in rows[ys[0]:ys[-1] + 1]]


def console_text(text):
    """Ink of `text` in the console font, cropped to the rows that hold ink."""
    rows = [sum((PSF[ch][r] for ch in text), []) for r in range(len(PSF['A']))]
    ys = [r for r in range(len(rows)) if any(rows[r])]
    xs = [c for c in range(len(rows[0])) if any(rows[r][c] for r in ys)]
    return [row[xs[0]:xs[-1] + 1] for row in rows[ys[0]:ys[-1] + 1]]


class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[FACE] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, x1, y1, x2, y2, colour):
        for y in range(y1, y2 + 1):
            for x in range(x1, x2 + 1):
                self.set(x, y, colour)

    def text(self, text, top, bottom):
        """Centres one line of text with its shadow between rows top and bottom."""
        ink = console_text(text)
        h, w = len(ink), len(ink[0])
        assert w + 1 <= self.width and h + 1 <= bottom - top + 1 + 1, (text, w, h)
        x0 = (self.width - (w + 1)) // 2
        y0 = top + (bottom - top + 1 - (h + 1)) // 2
        for dx, dy, colour in ((1, 1, SHADOW), (0, 0, TEXT)):
            for r in range(h):
                for c in range(w):
                    if ink[r][c]:
                        self.set(x0 + c + dx, y0 + r + dy, colour)

    def lines(self, texts, top=0, bottom=None):
        bottom = self.height - 1 if bottom is None else bottom
        band = (bottom - top + 1) // len(texts)
        for i, text in enumerate(texts):
            self.text(text, top + i * band, top + (i + 1) * band - 1)


def encode(picture):
    flat = [v for row in picture.pixels for v in row]
    out = [picture.width & 0xFF, picture.width >> 8, picture.height & 0xFF, picture.height >> 8]
    i = 0
    while i < len(flat):
        run = 1
        while i + run < len(flat) and flat[i + run] == flat[i]:
            run += 1
        best = None
        for k, (count, value) in enumerate(RUNS):
            if value == flat[i] * 0x11 and count <= run and (best is None or count > RUNS[best][0]):
                best = k
        if best is not None:
            out += [0xDD, best]
            i += RUNS[best][0]
            continue
        high = flat[i]
        low = flat[i + 1] if i + 1 < len(flat) else 0
        byte = high << 4 | low
        assert byte != 0xDD, 'colour pair 13,13 cannot be stored'
        out.append(byte)
        i += 2
    return out


def text_label(width, height, *texts):
    p = Picture(width, height)
    p.lines(list(texts))
    return p


def help_label():
    p = Picture(65, 46)
    ink = render_text('?', 26)
    h, w = len(ink), len(ink[0])
    x0, y0 = (65 - w) // 2, 2
    for dx, dy, colour in ((1, 1, SHADOW), (0, 0, 1)):
        for r in range(h):
            for c in range(w):
                if ink[r][c]:
                    p.set(x0 + c + dx, y0 + r + dy, colour)
    p.text('Help/Info', 34, 45)
    return p


def bars_label(colours, *texts):
    p = Picture(66, 40)
    for i, colour in enumerate(colours):
        x = 7 + i * 13
        p.fill(x + 1, 2, x + 11, 14, SHADOW)
        p.fill(x, 1, x + 10, 13, colour)
    p.lines(list(texts), top=17, bottom=39)
    return p


def view_label():
    p = Picture(43, 42)
    # Two film reels on a projector body with a lens to the left.
    for cx in (15, 29):
        for y in range(0, 12):
            for x in range(cx - 6, cx + 7):
                if (x - cx) ** 2 + (y - 6) ** 2 <= 30:
                    p.set(x, y, 0 if (x - cx) ** 2 + (y - 6) ** 2 > 16 else 8)
        p.set(cx, 6, 0)
    p.fill(12, 13, 36, 27, 0)
    p.fill(13, 14, 35, 26, 8)
    p.fill(4, 16, 11, 24, 0)
    p.fill(5, 17, 10, 23, 1)
    p.text('View', 30, 41)
    return p


def exit_label():
    p = Picture(64, 44)
    # Door frame with the door swung open towards the viewer.
    p.fill(22, 1, 42, 31, 0)
    p.fill(24, 3, 40, 31, 15)
    for x in range(24, 34):
        top, bottom = 3 + (x - 24) // 3, 31 - (x - 24) // 4
        for y in range(top, bottom + 1):
            p.set(x, y, 6)
    p.set(31, 17, 0)
    p.text('Exit', 33, 43)
    return p


def triangle_label():
    p = Picture(12, 8)
    for row in range(6):
        p.fill(1 + row, 1 + row, 10 - row, 1 + row, 0)
    return p


def labels():
    return [
        text_label(44, 10, 'Editor'),
        text_label(51, 10, '320x200'), text_label(51, 10, '320x400'),
        text_label(51, 10, '360x480'), text_label(51, 10, '640x200'),
        text_label(51, 10, '640x350'), text_label(51, 10, '640x400'),
        text_label(51, 10, '640x480'), text_label(51, 10, '800x600'),
        text_label(57, 10, '1024x768'), text_label(64, 10, '1280x1024'),
        text_label(51, 19, '16', 'Colours'), text_label(51, 19, '256', 'Colours'),
        text_label(51, 19, '32K', 'Colours'), text_label(51, 19, '64K', 'Colours'),
        text_label(51, 19, '16M', 'Colours'),
        text_label(77, 20, 'Show', 'Thumbnail'), text_label(80, 22, 'New/Update', 'Thumbnail'),
        help_label(),
        bars_label((12, 10, 9, 14), 'Colour', 'Onepass'),
        bars_label((4, 2, 1, 6), 'Colour', 'Twopass'),
        bars_label((5, 3, 11, 15), 'Greyscale'),
        view_label(), exit_label(),
        text_label(41, 10, 'Filter'), text_label(52, 20, 'Picture', 'Info'),
        text_label(63, 10, 'NoDither'), text_label(46, 10, 'Dither'),
        text_label(61, 22, 'Image', 'Security'),
        triangle_label(),
    ]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else 'env/screen/label_pictures.cpp'
    lines = ['// env/screen/label_pictures.cpp — generated by tools/make_labels.py; do not edit.',
             '#include "env/screen/label_pictures.h"', '', 'namespace kav {', '']
    for n, picture in enumerate(labels()):
        data = encode(picture)
        lines.append(f'static const uint8_t label{n}[{len(data)}] = {{')
        for i in range(0, len(data), 16):
            lines.append('    ' + ', '.join(f'0x{b:02X}' for b in data[i:i + 16]) + ',')
        lines.append('};')
    lines.append('')
    lines.append('const uint8_t* const labelPictures[30] = {')
    lines.append('    ' + ', '.join(f'label{n}' for n in range(30)) + ',')
    lines.append('};')
    lines.append('')
    lines.append('} // namespace kav')
    with open(path, 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
