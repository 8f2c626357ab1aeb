#!/usr/bin/env python3
"""Draws Brindlewave's application icon (a wave over a dark disc) as a .ico file.

Usage: make_icon.py OUTPUT.ico
"""
import math
import struct
import sys


def pixel(x, y, size):
    c = (size - 1) / 2.0
    dx, dy = x - c, y - c
    r = math.hypot(dx, dy)
    if r > size / 2.0 - 0.5:
        return (0, 0, 0, 0)
    # A brindled wave: a sine band across the disc.
    wave = c + math.sin(dx / size * 2 * math.pi * 1.5) * size * 0.12
    if abs(y - wave) < size * 0.09:
        return (0x3B, 0xC4, 0xF2, 0xFF)
    stripe = (x + y) % 6 < 2
    return (0x70, 0x4A, 0x2E, 0xFF) if stripe else (0x2A, 0x1F, 0x1A, 0xFF)


def image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b""
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(row)
    xor = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    and_mask = b"\x00" * (mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main():
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
