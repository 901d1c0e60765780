#!/usr/bin/env python3
"""Draws every picture that Quillwave loads from imgs/, the contact sheet and the file list.

    python3 tools/images/generate.py                 # writes assets/imgs/, docs/images.png, files.txt
    python3 tools/images/generate.py --out DIR       # writes only the pictures, into DIR
    python3 tools/images/generate.py --out DIR --icons ICONS   # and the desktop icons, into ICONS

The output depends on nothing but this code and Pillow: no randomness, no font files, no dates.
"""

import argparse
import io
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from PIL import Image, ImageDraw, ImageFont  # noqa: E402

from appicon import write_icons  # noqa: E402
from icons import ICONS, render  # noqa: E402
from smileys import SMILEYS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
FACE_SIZE = (19, 19)
MATTE = (255, 255, 255)  # conversation background that the 1-bit GIF edges are blended against


# ---------------------------------------------------------------------------
# The catalogue: every file with its frames
# ---------------------------------------------------------------------------


class Picture:
    def __init__(self, name, kind, frames, sizes=None):
        self.name = name
        self.kind = kind  # "face", "picture" or "icon"
        self.frames = frames  # [(RGBA image, ms)]; for an ICO one frame per size
        self.sizes = sizes

    @property
    def animated(self):
        return self.name.endswith(".gif") and len(self.frames) > 1


def catalogue():
    pics = []
    for name, (kind, fn) in SMILEYS.items():
        drawn = fn()
        if not isinstance(drawn, list):
            drawn = [(drawn, 0)]
        frames = [(c.image(), ms) for c, ms in drawn]
        if kind == "face":
            for im, _ in frames:
                assert im.size == FACE_SIZE, name
        pics.append(Picture(name, kind, frames))
    for name, (sizes, _) in ICONS.items():
        pics.append(Picture(name, "icon", [(render(name, s), 0) for s in sizes], sizes))
    pics.sort(key=lambda p: p.name)
    return pics


# ---------------------------------------------------------------------------
# Writers
# ---------------------------------------------------------------------------


def to_opaque_or_clear(im):
    """GIF transparency is all or nothing: blend soft edges into the matte, drop faint pixels."""
    out = Image.new("RGBA", im.size)
    src = im.load()
    dst = out.load()
    for y in range(im.size[1]):
        for x in range(im.size[0]):
            r, g, b, a = src[x, y]
            if a < 96:
                dst[x, y] = (0, 0, 0, 0)
            else:
                t = a / 255.0
                dst[x, y] = tuple(int(round(c * t + m * (1 - t))) for c, m in zip((r, g, b), MATTE)) + (255,)
    return out


def gif_bytes(frames):
    """One GIF (animated when several frames) with palette index 0 transparent."""
    flat = [to_opaque_or_clear(im) for im, _ in frames]
    w, h = flat[0].size
    strip = Image.new("RGB", (w * len(flat), h), MATTE)
    for i, im in enumerate(flat):
        strip.paste(im.convert("RGB"), (i * w, 0))
    colours = sorted({px for im in flat for px in im.getdata() if px[3]})
    if len(colours) <= 255:
        index = {c[:3]: i + 1 for i, c in enumerate(colours)}
        palette = [c[:3] for c in colours]
        lookup = lambda px: index[px[:3]]  # noqa: E731
        quant = None
    else:
        quant = strip.quantize(255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        pal = quant.getpalette()[: 255 * 3]
        palette = [tuple(pal[i:i + 3]) for i in range(0, len(pal), 3)]
    images = []
    for i, im in enumerate(flat):
        p = Image.new("P", (w, h), 0)
        data = []
        for j, px in enumerate(im.getdata()):
            if not px[3]:
                data.append(0)
            elif quant is None:
                data.append(lookup(px))
            else:
                data.append(quant.getpixel((i * w + j % w, j // w)) + 1)
        p.putdata(data)
        pal_bytes = [255, 0, 255]
        for c in palette:
            pal_bytes.extend(c)
        pal_bytes.extend([0] * (768 - len(pal_bytes)))
        p.putpalette(pal_bytes)
        p.info["transparency"] = 0
        images.append(p)
    buf = io.BytesIO()
    if len(images) == 1:
        images[0].save(buf, "GIF", transparency=0, optimize=False)
    else:
        durations = [max(20, ms) for _, ms in frames]
        images[0].save(buf, "GIF", save_all=True, append_images=images[1:], duration=durations, loop=0,
                       transparency=0, disposal=2, optimize=False)
    return buf.getvalue()


def ico_bytes(images):
    """A Windows icon holding one 32-bit BMP entry (with its AND mask) per image."""
    head = struct.pack("<HHH", 0, 1, len(images))
    entries, blobs = b"", b""
    offset = 6 + 16 * len(images)
    for im in images:
        w, h = im.size
        rows = [im.crop((0, y, w, y + 1)).tobytes("raw", "BGRA") for y in range(h)]
        xor = b"".join(reversed(rows))
        stride = ((w + 31) // 32) * 4
        mask = bytearray()
        px = im.load()
        for y in reversed(range(h)):
            row = bytearray(stride)
            for x in range(w):
                if px[x, y][3] == 0:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask += row
        info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blob = info + xor + bytes(mask)
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs += blob
    return head + entries + blobs


def png_bytes(im):
    buf = io.BytesIO()
    im.save(buf, "PNG", optimize=False, compress_level=9)
    return buf.getvalue()


def encode(pic):
    if pic.name.endswith(".gif"):
        return gif_bytes(pic.frames)
    if pic.name.endswith(".ico"):
        return ico_bytes([im for im, _ in pic.frames])
    if pic.name.endswith(".png"):
        assert len(pic.frames) == 1
        return png_bytes(pic.frames[0][0])
    raise ValueError(pic.name)


# ---------------------------------------------------------------------------
# File list and contact sheet
# ---------------------------------------------------------------------------


def file_list(pics):
    lines = ["# Every picture the program loads from imgs/: name, kind (face = 19x19 smiley,",
             "# picture, icon), and 'animated' for the animated GIFs. Written by generate.py."]
    for p in pics:
        lines.append(" ".join([p.name, p.kind] + (["animated"] if p.animated else [])))
    return "\n".join(lines) + "\n"


def on_white(im):
    bg = Image.new("RGBA", im.size, MATTE + (255,))
    bg.alpha_composite(im.convert("RGBA"))
    return bg.convert("RGB")


def decoded_frames(name, data):
    """The frames as a viewer shows them, read back from the written bytes."""
    im = Image.open(io.BytesIO(data))
    out = []
    if name.endswith(".ico"):
        for size in sorted(im.info.get("sizes", {im.size})):
            im.size = size
            out.append(im.copy().convert("RGBA"))
        return out
    n = getattr(im, "n_frames", 1)
    for i in range(n):
        im.seek(i)
        out.append(im.convert("RGBA"))
    return out


def contact_sheet(pics, blobs, width=1500):
    font = ImageFont.load_default()
    cells = []
    for p in pics:
        frames = decoded_frames(p.name, blobs[p.name])
        main = frames[-1] if p.name.endswith(".ico") else frames[0]
        parts = [f for f in frames] if p.name.endswith(".ico") else [main]
        scaled = [main.resize((main.width * k, main.height * k), Image.NEAREST) for k in (2, 3)]
        row1 = parts + scaled
        row2 = []
        if p.animated:
            row2 = [f.resize((f.width * 2, f.height * 2), Image.NEAREST) for f in frames]
        w1 = sum(im.width for im in row1) + 6 * (len(row1) - 1)
        w2 = sum(im.width for im in row2) + 3 * max(0, len(row2) - 1)
        label = p.name + (" (%d frames)" % len(frames) if p.animated else "")
        tw = int(font.getlength(label)) if hasattr(font, "getlength") else 6 * len(label)
        cw = max(w1, w2, tw) + 12
        ch = 16 + max(im.height for im in row1) + (6 + max(im.height for im in row2) if row2 else 0) + 8
        cell = Image.new("RGB", (cw, ch), (255, 255, 255))
        d = ImageDraw.Draw(cell)
        d.text((6, 3), label, fill=(40, 40, 40), font=font)
        x, y = 6, 16
        for im in row1:
            cell.paste(on_white(im), (x, y))
            x += im.width + 6
        if row2:
            x, y = 6, 16 + max(im.height for im in row1) + 6
            for im in row2:
                cell.paste(on_white(im), (x, y))
                x += im.width + 3
        d.rectangle([0, 0, cw - 1, ch - 1], outline=(190, 190, 196))
        cells.append(cell)
    # flow the cells into rows
    rows, row, rw = [], [], 8
    for cell in cells:
        if row and rw + cell.width + 8 > width:
            rows.append(row)
            row, rw = [], 8
        row.append(cell)
        rw += cell.width + 8
    rows.append(row)
    height = 8 + sum(max(c.height for c in r) + 8 for r in rows)
    sheet = Image.new("RGB", (width, height), (226, 228, 232))
    y = 8
    for r in rows:
        x = 8
        for cell in r:
            sheet.paste(cell, (x, y))
            x += cell.width + 8
        y += max(c.height for c in r) + 8
    return sheet


# ---------------------------------------------------------------------------


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", help="directory for the pictures (default: assets/imgs, with sheet and list)")
    ap.add_argument("--sheet", help="where to write the contact sheet")
    ap.add_argument("--list", help="where to write files.txt")
    ap.add_argument("--icons", help="directory for the desktop icons (default: assets/icons)")
    args = ap.parse_args(argv)
    if args.out is None:
        args.out = os.path.join(ROOT, "assets", "imgs")
        args.icons = args.icons or os.path.join(ROOT, "assets", "icons")
        args.sheet = args.sheet or os.path.join(ROOT, "docs", "images.png")
        args.list = args.list or os.path.join(HERE, "files.txt")
    os.makedirs(args.out, exist_ok=True)

    pics = catalogue()
    blobs = {}
    for p in pics:
        blobs[p.name] = encode(p)
        write(os.path.join(args.out, p.name), blobs[p.name])
    if args.list:
        write(args.list, file_list(pics).encode())
    if args.sheet:
        os.makedirs(os.path.dirname(os.path.abspath(args.sheet)), exist_ok=True)
        write(args.sheet, png_bytes(contact_sheet(pics, blobs)))
    if args.icons:
        write_icons(args.icons, png_bytes, write)
    animated = sum(1 for p in pics if p.animated)
    print("%d files (%d animated) written to %s" % (len(pics), animated, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
