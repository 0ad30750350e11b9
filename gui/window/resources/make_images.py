#!/usr/bin/env python3
"""Draws the program's icons and splash picture as small PNG files.

Each icon is a plain shape in a colour of its own, so that every entry of
the window is told apart; run it again after changing a table entry:
    python3 make_images.py
"""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZE = 24

# name: (shape, colour)
ICONS = {
    "Close": ("cross", (200, 40, 40)),
    "Terminal": ("frame", (40, 40, 40)),
    "Windows": ("grid", (40, 110, 200)),
    "Python": ("diamond", (50, 110, 170)),
    "Monitor": ("frame", (60, 140, 60)),
    "Help": ("ring", (40, 90, 200)),
    "Interface": ("grid", (120, 80, 160)),
    "Script": ("lines", (90, 90, 90)),
    "Cut": ("cross", (120, 120, 120)),
    "Up": ("up", (40, 140, 40)),
    "Down": ("down", (40, 140, 40)),
    "Floppy": ("square", (60, 60, 160)),
    "Copy": ("frame", (90, 90, 160)),
    "Run": ("right", (40, 160, 40)),
    "Clear": ("ring", (160, 160, 160)),
    "StopProcess": ("square", (200, 60, 40)),
    "Play": ("right", (30, 130, 200)),
    "Stop": ("square", (180, 30, 30)),
    "Settings": ("ring", (110, 110, 110)),
    "Apply": ("tick", (40, 150, 40)),
    "Undo": ("left", (160, 110, 30)),
    "Refresh": ("ring", (40, 150, 150)),
    "Save": ("square", (40, 90, 160)),
    "Folder": ("folder", (220, 180, 60)),
    "InjectError": ("diamond", (220, 120, 0)),
    "LedOff": ("disc", (90, 90, 90)),
    "LedGreen": ("disc", (0, 220, 0)),
    "LedGreenOff": ("disc", (0, 90, 0)),
    "LedRed": ("disc", (200, 0, 0)),
    "LedRedBright": ("disc", (255, 60, 60)),
    "LedYellow": ("disc", (230, 210, 0)),
}


def inside(shape, x, y, n):
    c = (n - 1) / 2.0
    dx, dy = x - c, y - c
    r = math.hypot(dx, dy)
    m = 3
    if shape == "disc":
        return r <= n / 2.0 - 2
    if shape == "ring":
        return n / 2.0 - 6 <= r <= n / 2.0 - 2
    if shape == "square":
        return m <= x < n - m and m <= y < n - m
    if shape == "frame":
        return (m <= x < n - m and m <= y < n - m) and not (m + 2 <= x < n - m - 2 and m + 4 <= y < n - m - 2)
    if shape == "cross":
        return abs(abs(dx) - abs(dy)) <= 1.5 and r <= n / 2.0 - 2
    if shape == "diamond":
        return abs(dx) + abs(dy) <= n / 2.0 - 2
    if shape == "grid":
        return (m <= x < n - m and m <= y < n - m) and (x % 6 != 0 and y % 6 != 0)
    if shape == "lines":
        return m <= x < n - m and m <= y < n - m and y % 4 in (0, 1)
    if shape == "up":
        return y >= m and y < n - m and abs(dx) <= (y - m) / 1.8
    if shape == "down":
        return y >= m and y < n - m and abs(dx) <= (n - m - y) / 1.8
    if shape == "right":
        return x >= m and x < n - m and abs(dy) <= (n - m - x) / 1.8
    if shape == "left":
        return x >= m and x < n - m and abs(dy) <= (x - m) / 1.8
    if shape == "tick":
        return (abs((y - c) - (x - c) * -1.0 - 4) <= 1.5 and x >= c - 2) or (abs((y - c) - (x - c) - 4) <= 1.5 and x < c - 1 and x > m)
    if shape == "folder":
        return (m <= x < n - m and m + 4 <= y < n - m) or (m <= x < c and m + 1 <= y < m + 4)
    raise ValueError(shape)


def png(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def icon(shape, colour):
    def pixel(x, y):
        return (*colour, 255) if inside(shape, x, y, SIZE) else (0, 0, 0, 0)
    return png(SIZE, SIZE, pixel)


def splash():
    width, height = 320, 160

    def pixel(x, y):
        t = y / (height - 1)
        band = 40 <= y < 120 and 20 <= x < 300 and (x // 20 + y // 20) % 2 == 0
        base = (int(20 + 40 * t), int(60 + 80 * t), int(120 + 100 * t))
        return (*(min(255, v + 40) for v in base), 255) if band else (*base, 255)
    return png(width, height, pixel)


def main():
    (HERE / "icons").mkdir(exist_ok=True)
    for name, (shape, colour) in ICONS.items():
        (HERE / "icons" / f"{name}.png").write_bytes(icon(shape, colour))
    (HERE / "splash.png").write_bytes(splash())


if __name__ == "__main__":
    main()
