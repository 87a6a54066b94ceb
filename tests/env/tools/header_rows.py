#!/usr/bin/env python3
"""Reads the header of one picture file (gif, jpg, jif, pcx, pcc, tif, eps) on its own and
prints the ten file rows of the picture information screen, one a line: Version,
Compression, Image Width, Image Height, Bits per plane, No of Planes, Max no.of colours,
File size, Encryption type, Unpacked Size. A second text on a row (the format name after
"Not a", the byte order, the interlace text, the photometric text) follows a '|'.

The tests compare these lines with what the screen shows for the same file."""
import struct
import sys

ROWS = 10
VERSION, COMPRESSION, WIDTH, HEIGHT, BITS, PLANES, COLOURS, SIZE, ENCRYPTION, UNPACKED = range(ROWS)


def number(value):
    return str(value) if value else ''


def clamp(value):
    return min(value, 0xFFFFFFFF)


class Rows:
    def __init__(self):
        self.first = [''] * ROWS
        self.second = [''] * ROWS

    def lines(self):
        return [f + ('|' + s if s else '') for f, s in zip(self.first, self.second)]


def gif(data, rows):
    if data[:3] != b'GIF':
        rows.first[VERSION], rows.second[VERSION] = 'Not a', 'GIF'
        return
    head = data[:6].ljust(6, b'\0')
    rows.first[VERSION] = ''.join(chr(c) if 0x20 <= c <= 0x7E else ' ' for c in head).rstrip()
    rows.first[COMPRESSION] = 'LZW'
    if len(data) < 13:
        return
    screen = data[10]
    bits = (screen & 7) + 1
    rows.first[COLOURS] = str(1 << bits)
    at = 13 + (3 * (1 << bits) if screen & 0x80 else 0)
    while True:
        if at >= len(data):
            return
        if data[at] == 0x2C:
            break
        if data[at] != 0x21:
            return
        at += 2
        while True:
            if at >= len(data):
                return
            length = data[at]
            at += 1 + length
            if length == 0:
                break
    if at + 10 > len(data):
        return
    width, height = struct.unpack_from('<HH', data, at + 5)
    rows.first[WIDTH], rows.first[HEIGHT] = number(width), number(height)
    rows.second[COMPRESSION] = 'intlcd' if data[at + 9] & 0x40 else 'non-int'
    rows.first[BITS], rows.first[PLANES] = str(bits), '1'
    rows.first[SIZE], rows.first[ENCRYPTION] = number(len(data)), 'Off'
    pixels = width * height
    rows.first[UNPACKED] = number(pixels if bits > 4 else pixels // 8 * bits)


def jpeg(data, rows, name):
    if data[:4] != b'\xff\xd8\xff\xe0':
        rows.first[VERSION], rows.second[VERSION] = 'Not a', name
        return
    if len(data) < 13:
        return
    minor = data[12]
    rows.first[VERSION] = '%d.%d%d' % (data[11], minor >> 4, minor & 15)
    rows.first[COMPRESSION] = 'Huffman'
    head = data[:1000]
    at, frame = 2, None
    while at + 4 <= len(head) and head[at] == 0xFF:
        marker = head[at + 1]
        if marker == 0xFF:
            at += 1
        elif marker in (0xC0, 0xC1, 0xC2):
            frame = at if at + 10 <= len(head) else None
            break
        elif marker in (0xDA, 0xD9):
            break
        elif marker in (0x01, 0xD8) or 0xD0 <= marker <= 0xD7:
            at += 2
        else:
            at += 2 + struct.unpack_from('>H', head, at + 2)[0]
    if frame is not None:
        precision, height, width, components = struct.unpack_from('>BHHB', head, frame + 4)
        rows.first[WIDTH], rows.first[HEIGHT] = number(width), number(height)
        rows.first[BITS], rows.first[PLANES] = number(precision), number(components)
        rows.first[COLOURS] = '16.7M' if components == 3 else '256'
        rows.first[UNPACKED] = number(clamp(width * height * (3 if components == 3 else 1)))
    rows.first[SIZE], rows.first[ENCRYPTION] = number(len(data)), 'Off'


# Unpacked sizes by (planes, bits) for PCX and TIFF pictures.
UNPACKED_SIZES = {
    (1, 8): lambda n: n, (1, 1): lambda n: n // 8, (3, 8): lambda n: 3 * n,
    (1, 4): lambda n: n // 4, (2, 4): lambda n: n // 2, (1, 2): lambda n: n // 4,
    (4, 1): lambda n: n // 4, (2, 1): lambda n: n // 4, (3, 1): lambda n: 2 * (n // 8),
}


def unpacked(planes, bits, width, height):
    rule = UNPACKED_SIZES.get((planes, bits))
    return clamp(rule(width * height)) if rule else 0


PCX_COLOURS = {(1, 1): 'monochrome', (1, 2): '4', (1, 3): '8', (1, 4): '16', (2, 1): '4',
               (2, 4): '16', (8, 1): '256', (8, 3): '16.7M'}


def pcx(data, rows, name):
    if not data or data[0] != 0x0A:
        rows.first[VERSION], rows.second[VERSION] = 'Not a', name
        return
    if len(data) < 66:
        return
    rows.first[VERSION] = number(data[1])
    rows.first[COMPRESSION] = 'run-length' if data[2] == 1 else ''
    xmin, ymin, xmax, ymax = struct.unpack_from('<HHHH', data, 4)
    width, height = (xmax - xmin + 1) & 0xFFFF, (ymax - ymin + 1) & 0xFFFF
    bits, planes = data[3], data[65]
    rows.first[WIDTH], rows.first[HEIGHT] = number(width), number(height)
    rows.first[BITS], rows.first[PLANES] = number(bits), number(planes)
    colours = '16' if bits == 4 else PCX_COLOURS.get((bits, planes))
    rows.first[COLOURS] = colours or 'unknown'
    rows.first[SIZE], rows.first[ENCRYPTION] = number(len(data)), 'Off'
    if colours:
        rows.first[UNPACKED] = number(unpacked(planes, bits, width, height))


COMPRESSIONS = {1: 'none', 2: 'CCITT G3RLE', 3: 'CCITT G4Fax', 4: 'CCITT G4Fax', 5: 'LZW',
                32901: 'Silicon RLE', 32900: 'Pixar RLE', 32809: 'Thunderscan',
                32766: 'NeXT RLE', 32771: 'CCITT G3RLE', 32773: 'PackBits'}
TYPE_SIZES = {1: 1, 2: 1, 6: 1, 7: 1, 3: 2, 8: 2, 4: 4, 9: 4, 13: 4, 5: 8, 10: 8}


def tiff(data, rows, base, size):
    head = data[base:base + 1000]
    order = '>' if head[:1] == b'M' else '<'
    if len(head) < 4 or head[3 if order == '>' else 2] != 42:
        rows.first[VERSION], rows.second[VERSION] = 'Not a', 'TIFF'
        return
    rows.first[VERSION], rows.second[VERSION] = '42', 'Motorola' if order == '>' else 'Intel'
    if len(head) < 8:
        return
    directory = base + struct.unpack_from(order + 'I', head, 4)[0]
    block = data[directory:directory + 1000]
    if len(block) < 2:
        return
    width = height = 0
    bits = samples = compression = None
    for i in range(struct.unpack_from(order + 'H', block, 0)[0]):
        at = 2 + 12 * i
        if at + 12 > len(block):
            break
        tag, kind, count = struct.unpack_from(order + 'HHI', block, at)
        if tag not in (256, 257, 258, 259, 262, 277) or kind not in TYPE_SIZES:
            continue
        element = TYPE_SIZES[kind]
        if count * element <= 4:
            code = {1: 'B', 2: 'H', 4: 'I'}[element]
            value = struct.unpack_from(order + code, block, at + 8)[0] & 0xFFFF
        else:
            where = base + struct.unpack_from(order + 'I', block, at + 8)[0]
            three = data[where:where + 6]
            if len(three) == 6 and struct.unpack(order + 'HHH', three) == (8, 8, 8):
                value = 8
            elif tag == 258:
                return
            else:
                continue
        if tag == 256:
            width = value
            rows.first[WIDTH] = number(value)
        elif tag == 257:
            height = value
            rows.first[HEIGHT] = number(value)
        elif tag == 258:
            bits = value & 0xFF
            rows.first[BITS] = number(bits)
        elif tag == 277:
            samples = value & 0xFF
            rows.first[PLANES] = number(samples)
        elif tag == 262:
            rows.second[COLOURS] = {0: 'b/w', 1: 'b/w', 2: 'col', 3: 'col', 4: 'logic'}.get(value, '')
        elif tag == 259:
            compression = value
            rows.first[COMPRESSION] = COMPRESSIONS.get(value, 'unknown')
    if samples is None:
        samples = 1
        rows.first[PLANES] = '1'
    if bits is None:
        bits = 1
        rows.first[BITS] = '1'
    if compression is None:
        rows.first[COMPRESSION] = 'none'
    if samples == 1:
        rows.first[COLOURS] = {8: '256', 4: '16', 1: '2'}.get(bits, '')
    elif samples == 3 and bits == 8:
        rows.first[COLOURS] = '16.7M'
    rows.first[SIZE], rows.first[ENCRYPTION] = number(size), 'Off'
    rows.first[UNPACKED] = number(unpacked(samples, bits, width, height))


def eps(data, rows):
    if data[:2] != b'\xc5\xd0':
        rows.first[VERSION], rows.second[VERSION] = 'Not a', 'EPS'
        return
    if len(data) < 24:
        return
    tiff(data, rows, struct.unpack_from('<I', data, 20)[0], len(data))


def main():
    path = sys.argv[1]
    with open(path, 'rb') as f:
        data = f.read()
    extension = path.rsplit('.', 1)[-1].lower()
    rows = Rows()
    if extension == 'gif':
        gif(data, rows)
    elif extension in ('jpg', 'jif'):
        jpeg(data, rows, extension.upper())
    elif extension in ('pcx', 'pcc'):
        pcx(data, rows, extension.upper())
    elif extension == 'tif':
        tiff(data, rows, 0, len(data))
    elif extension == 'eps':
        eps(data, rows)
    print('\n'.join(rows.lines()))


if __name__ == '__main__':
    main()
