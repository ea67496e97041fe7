#!/usr/bin/python3
"""Writes the ten editing cursors of the notation boxes as 16 x 16 PNG files (black strokes on transparent,
with a white outline so they show on black notes). Run it from this folder; the PNGs are committed beside it."""
import struct
import zlib

SIZE = 16


def png(pixels):
    raw = b"".join(b"\0" + bytes(sum(([*p] for p in row), [])) for row in pixels)
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def canvas():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def dot(c, x, y):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        c[y][x] = (0, 0, 0, 255)


def line(c, x0, y0, x1, y1):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(n + 1):
        dot(c, round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n))


def head(c, cx, cy):
    for y in range(cy - 2, cy + 3):
        for x in range(cx - 3, cx + 4):
            if ((x - cx) / 3.2) ** 2 + ((y - cy) / 2.2) ** 2 <= 1:
                dot(c, x, y)


def outline(c):
    out = [row[:] for row in c]
    for y in range(SIZE):
        for x in range(SIZE):
            if c[y][x][3] == 0 and any(
                    0 <= x + dx < SIZE and 0 <= y + dy < SIZE and c[y + dy][x + dx][3]
                    for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                out[y][x] = (255, 255, 255, 255)
    return out


def cross(c):
    line(c, 9, 9, 15, 15)
    line(c, 15, 9, 9, 15)


def rhythm(c):  # an eighth note: the hot spot at its top left
    line(c, 2, 2, 2, 11)
    line(c, 2, 2, 6, 6)
    head(c, 4, 12)


def note(c):  # a note head centred on the hot spot
    head(c, 8, 8)


def tick(c):
    line(c, 6, 3, 6, 9)
    line(c, 5, 3, 7, 3)


def barline(c):
    line(c, 8, 1, 8, 13)
    line(c, 5, 1, 11, 1)
    line(c, 5, 13, 11, 13)


def timesig(c):
    for y0 in (1, 8):
        line(c, 6, y0, 10, y0)
        line(c, 10, y0, 10, y0 + 5)
        line(c, 6, y0 + 5, 10, y0 + 5)
        line(c, 6, y0, 6, y0 + 5)


def no_access(c):
    for a in range(64):
        import math
        dot(c, round(7 + 6 * math.cos(a * math.pi / 32)), round(7 + 6 * math.sin(a * math.pi / 32)))
    line(c, 3, 11, 11, 3)


def with_cross(f):
    def g(c):
        f(c)
        cross(c)
    return g


CURSORS = {"rhythm": rhythm, "note": note, "tick": tick, "barline": barline, "del_rhythm": with_cross(rhythm),
           "del_note": with_cross(note), "del_tick": with_cross(tick), "del_barline": with_cross(barline),
           "timesig": timesig, "no_access": no_access}

for name, draw in CURSORS.items():
    c = canvas()
    draw(c)
    with open(name + ".png", "wb") as f:
        f.write(png(outline(c)))
