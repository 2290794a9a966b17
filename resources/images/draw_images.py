#!/usr/bin/python3
"""Draws the images of the `images` resource bundle into this folder.

Needs Pillow (Debian: python3-pil) and the fonts of fonts-dejavu-core and
fonts-noto-cjk. Every shape is drawn at SUPERSAMPLE times the final size
and box-filtered down, which gives the anti-aliasing.
"""

import math
import struct
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

HERE = Path(__file__).resolve().parent

PNG_SIZE = 200
ICON_SIZE = 128
SUPERSAMPLE = 4

LATIN_BOLD_FONT = ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0)
CJK_BOLD_FONT = ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", 2)  # face 2: SC

TRANSPARENT = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
INK = (38, 50, 56, 255)
SLATE = (84, 110, 122, 255)
PALE = (207, 216, 220, 255)
GREEN = (19, 115, 51, 255)
DARK_GREEN = (10, 60, 27, 255)
RED = (211, 47, 47, 255)
DARK_RED = (110, 18, 18, 255)
BLUE = (21, 101, 192, 255)
NAVY = (13, 45, 110, 255)
AMBER = (255, 179, 0, 255)
BRASS = (214, 150, 20, 255)


class Canvas:
    """A supersampled RGBA drawing surface addressed in final-size units.

    Drawing replaces pixels rather than blending, so TRANSPARENT cuts holes."""

    def __init__(self, size):
        self.size = size
        self.image = Image.new("RGBA", (size * SUPERSAMPLE,) * 2, TRANSPARENT)
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def s(*values):
        return [round(v * SUPERSAMPLE) for v in values]

    def rect(self, box, fill, radius=0):
        self.draw.rounded_rectangle(self.s(*box), radius=radius * SUPERSAMPLE, fill=fill)

    def polygon(self, points, fill):
        self.draw.polygon([tuple(self.s(x, y)) for x, y in points], fill=fill)

    def disc(self, cx, cy, r, fill):
        self.draw.ellipse(self.s(cx - r, cy - r, cx + r, cy + r), fill=fill)

    def stroke(self, points, width, fill):
        """A polyline with round caps and joins."""
        self.draw.line([tuple(self.s(x, y)) for x, y in points],
                       fill=fill, width=round(width * SUPERSAMPLE), joint="curve")
        for x, y in points:
            self.disc(x, y, width / 2, fill)

    def rounded_polygon(self, points, radius, fill):
        """The polygon grown by `radius` on every side, corners rounded."""
        self.polygon(points, fill)
        self.stroke(points + points[:1], 2 * radius, fill)

    def arc(self, cx, cy, r, start, end, width, fill):
        """A round-capped arc; angles in degrees, clockwise from 3 o'clock."""
        half = width / 2
        self.draw.arc(self.s(cx - r - half, cy - r - half, cx + r + half, cy + r + half),
                      start, end, fill=fill, width=round(width * SUPERSAMPLE))
        for angle in (start, end):
            x, y = on_circle(cx, cy, r, angle)
            self.disc(x, y, half, fill)

    def text(self, cx, cy, text, font_face, height, fill):
        """Text whose inked box is `height` units tall, centred on (cx, cy)."""
        path, index = font_face
        probe_size = 100 * SUPERSAMPLE
        probe = ImageFont.truetype(path, probe_size, index=index)
        left, top, right, bottom = self.draw.textbbox((0, 0), text, font=probe)
        size = round(probe_size * height * SUPERSAMPLE / (bottom - top))
        font = ImageFont.truetype(path, size, index=index)
        left, top, right, bottom = self.draw.textbbox((0, 0), text, font=font)
        x = cx * SUPERSAMPLE - (left + right) / 2
        y = cy * SUPERSAMPLE - (top + bottom) / 2
        self.draw.text((x, y), text, font=font, fill=fill)

    def paste_rotated(self, other, degrees):
        """Composites another canvas of the same size, turned counter-clockwise."""
        turned = other.image.rotate(degrees, resample=Image.Resampling.BICUBIC)
        self.image.alpha_composite(turned)

    def final(self):
        return self.image.resize((self.size,) * 2, Image.Resampling.BOX)


def on_circle(cx, cy, r, angle):
    a = math.radians(angle)
    return cx + r * math.cos(a), cy + r * math.sin(a)


def arrowhead(c, cx, cy, r, angle, length, half_width, fill):
    """A triangle at `angle` on the circle, pointing clockwise along it."""
    a = math.radians(angle)
    bx, by = on_circle(cx, cy, r, angle)
    tx, ty = -math.sin(a), math.cos(a)
    nx, ny = math.cos(a), math.sin(a)
    c.polygon([(bx + nx * half_width, by + ny * half_width),
               (bx - nx * half_width, by - ny * half_width),
               (bx + tx * length, by + ty * length)], fill)


def draw_start():
    c = Canvas(PNG_SIZE)
    triangle = [(56, 42), (56, 158), (156, 100)]
    c.rounded_polygon(triangle, 16, DARK_GREEN)
    c.rounded_polygon(triangle, 8, GREEN)
    return c


def draw_stop():
    c = Canvas(PNG_SIZE)
    c.rect((36, 36, 164, 164), DARK_RED, radius=22)
    c.rect((44, 44, 156, 156), RED, radius=15)
    return c


def draw_save():
    c = Canvas(PNG_SIZE)
    c.rect((22, 22, 178, 178), BLUE, radius=16)
    c.polygon([(146, 21), (179, 21), (179, 54)], TRANSPARENT)
    c.rect((54, 22, 136, 76), PALE, radius=6)
    c.rect((108, 32, 126, 66), BLUE, radius=3)
    c.rect((46, 100, 154, 166), WHITE, radius=8)
    c.rect((62, 118, 138, 126), PALE, radius=4)
    c.rect((62, 138, 138, 146), PALE, radius=4)
    return c


def draw_clear():
    c = Canvas(PNG_SIZE)
    c.rect((80, 22, 120, 50), INK, radius=10)
    c.rect((90, 32, 110, 50), TRANSPARENT, radius=4)
    c.rect((34, 44, 166, 62), INK, radius=7)
    c.rounded_polygon([(52, 76), (148, 76), (138, 172), (62, 172)], 6, SLATE)
    for x_top, x_bottom in ((76, 80), (100, 100), (124, 120)):
        c.stroke([(x_top, 92), (x_bottom, 156)], 9, PALE)
    return c


def draw_disconnect():
    """Plug and socket pulled apart, drawn level and then laid diagonally."""
    level = Canvas(PNG_SIZE)
    level.stroke([(-8, 100), (30, 100)], 20, INK)
    level.rect((22, 62, 72, 138), SLATE, radius=10)
    level.rect((72, 78, 100, 92), BRASS, radius=3)
    level.rect((72, 108, 100, 122), BRASS, radius=3)
    level.stroke([(170, 100), (208, 100)], 20, INK)
    level.rect((128, 62, 178, 138), SLATE, radius=10)
    level.rect((128, 76, 138, 124), INK, radius=3)
    gap_x = 114
    for angle in (-118, -90, -62, 62, 90, 118):
        level.stroke([on_circle(gap_x, 100, 50, angle), on_circle(gap_x, 100, 68, angle)], 9, RED)
    c = Canvas(PNG_SIZE)
    c.paste_rotated(level, 45)
    return c


def speech_bubble(c, fill):
    c.rect((14, 20, 186, 152), fill, radius=30)
    c.polygon([(42, 140), (92, 140), (36, 186)], fill)


def draw_chinese():
    c = Canvas(PNG_SIZE)
    speech_bubble(c, RED)
    c.text(100, 86, "中", CJK_BOLD_FONT, 100, WHITE)
    return c


def draw_english():
    c = Canvas(PNG_SIZE)
    speech_bubble(c, BLUE)
    c.text(100, 86, "EN", LATIN_BOLD_FONT, 74, WHITE)
    return c


def draw_exit():
    c = Canvas(PNG_SIZE)
    c.disc(100, 100, 86, RED)
    c.arc(100, 100, 48, 305, 235, 17, WHITE)
    c.stroke([(100, 38), (100, 96)], 17, WHITE)
    return c


def draw_update():
    c = Canvas(PNG_SIZE)
    cx, cy, r, width = 100, 100, 62, 20
    for start in (160, 340):
        c.arc(cx, cy, r, start, start + 120, width, GREEN)
        arrowhead(c, cx, cy, r, start + 122, 34, 26, GREEN)
    return c


def draw_app_icon():
    c = Canvas(ICON_SIZE)
    c.rect((4, 4, 124, 124), NAVY, radius=24)
    cx, cy, r = 64, 66, 44
    c.arc(cx, cy, r, 205, 335, 7, WHITE)
    for angle in range(205, 336, 26):
        inner = on_circle(cx, cy, r - 10, angle)
        outer = on_circle(cx, cy, r - 4, angle)
        c.stroke([inner, outer], 4, WHITE)
    c.stroke([(cx, cy), on_circle(cx, cy, r - 8, 292)], 5, AMBER)
    c.disc(cx, cy, 7, AMBER)
    c.text(64, 98, "Ω", LATIN_BOLD_FONT, 38, WHITE)
    return c


def write_png(image, name):
    image.save(HERE / name, format="PNG", optimize=True)


def write_ico(image, name):
    """One 32-bit DIB entry: BGRA rows bottom-up, then the 1-bit AND mask."""
    width, height = image.size
    pixels = image.load()
    colour = bytearray()
    mask = bytearray()
    mask_row_bytes = ((width + 31) // 32) * 4
    for y in reversed(range(height)):
        row_mask = bytearray(mask_row_bytes)
        for x in range(width):
            r, g, b, a = pixels[x, y]
            colour += bytes((b, g, r, a))
            if a == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    dib = header + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                        len(dib), len(directory) + 16)
    (HERE / name).write_bytes(directory + entry + dib)


PNGS = {
    "start.png": draw_start,
    "stop.png": draw_stop,
    "save.png": draw_save,
    "clear.png": draw_clear,
    "open device.png": draw_disconnect,
    "Chinese.png": draw_chinese,
    "lang_zh.png": draw_english,
    "exit.png": draw_exit,
    "update.png": draw_update,
}


def main():
    for name, draw in PNGS.items():
        write_png(draw().final(), name)
    write_ico(draw_app_icon().final(), "ruvo.ico")


if __name__ == "__main__":
    main()
