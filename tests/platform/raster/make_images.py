"""Writes the small pictures that the codec tests decode, with the pixels each should give.

Usage: make_images.py OUTDIR. For every case it writes NAME.EXT, NAME.rgba (the expected straight
RGBA pixels, rows top to bottom) and one line "NAME EXT WIDTH HEIGHT TOLERANCE" in manifest.txt.
Pillow writes most files; the PNG variants Pillow cannot write (Adam7, 16-bit RGB, low-depth grey
with tRNS) are written here with zlib, and their expected pixels are worked out here as well.
"""
import struct
import sys
import zlib
from pathlib import Path

from PIL import Image

OUT = Path(sys.argv[1])
OUT.mkdir(parents=True, exist_ok=True)
MANIFEST = []


def pattern(w, h, alpha=False):
    """An RGB(A) picture with distinct values in every pixel, so row or channel mix-ups show."""
    im = Image.new("RGBA" if alpha else "RGB", (w, h))
    for y in range(h):
        for x in range(w):
            px = ((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * 91 + y * 29 + 7) % 256)
            if alpha:
                px += ((x * 17 + y * 71) % 256,)
            im.putpixel((x, y), px)
    return im


def expected_from_pil(path):
    with Image.open(path) as im:
        return im.convert("RGBA")


def emit(name, ext, data_path, rgba_im, tol=0):
    (OUT / f"{name}.rgba").write_bytes(rgba_im.tobytes())
    MANIFEST.append(f"{name} {ext} {rgba_im.width} {rgba_im.height} {tol}")


def save_pil(name, ext, im, tol=0, **kw):
    path = OUT / f"{name}.{ext}"
    im.save(path, **kw)
    emit(name, ext, path, expected_from_pil(path), tol)


# --- PNG written by hand -------------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def write_png(name, w, h, ctype, depth, pixels, expected, interlace=False, plte=None, trns=None):
    """pixels[y][x] is a tuple of samples; expected[y][x] the RGBA the decoder should give."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw = bytearray()
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            xs = list(range(x0, w, dx))
            if not xs:
                continue
            for y in range(y0, h, dy):
                raw += b"\0" + pack_row([s for x in xs for s in pixels[y][x]], depth)
    else:
        for y in range(h):
            raw += b"\0" + pack_row([s for x in range(w) for s in pixels[y][x]], depth)
    assert all(len(p) == channels for row in pixels for p in row)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 1 if interlace else 0))
    if plte:
        data += chunk(b"PLTE", bytes(c for rgb in plte for c in rgb))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    (OUT / f"{name}.png").write_bytes(data)
    im = Image.new("RGBA", (w, h))
    im.putdata([expected[y][x] for y in range(h) for x in range(w)])
    emit(name, "png", None, im)


def grid(w, h, f):
    return [[f(x, y) for x in range(w)] for y in range(h)]


W, H = 13, 7  # odd sizes: row padding and strides must be right

# 16-bit RGB: the decoder keeps the high byte.
write_png("png_rgb16", W, H, 2, 16,
          grid(W, H, lambda x, y: ((x * 4099) % 65536, (y * 9001) % 65536, (x * y * 257 + 255) % 65536)),
          grid(W, H, lambda x, y: ((x * 4099) % 65536 >> 8, (y * 9001) % 65536 >> 8, (x * y * 257 + 255) % 65536 >> 8, 255)))
# 2-bit grey with a transparent grey level.
write_png("png_grey2_trns", W, H, 0, 2, grid(W, H, lambda x, y: ((x + y) % 4,)),
          grid(W, H, lambda x, y: (((x + y) % 4) * 85,) * 3 + (0 if (x + y) % 4 == 1 else 255,)),
          trns=struct.pack(">H", 1))
# Palette with per-entry alpha (tRNS shorter than the palette: the rest opaque).
PAL = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (10, 20, 30), (200, 100, 50)]
write_png("png_palette4_trns", W, H, 3, 4, grid(W, H, lambda x, y: ((x * 3 + y) % 5,)),
          grid(W, H, lambda x, y: PAL[(x * 3 + y) % 5] + ((0, 128, 255)[(x * 3 + y) % 5] if (x * 3 + y) % 5 < 3 else 255,)),
          plte=PAL, trns=bytes([0, 128]) + b"\xff")
# Adam7 interlaced RGBA, larger than one 8 × 8 block so every pass has pixels.
IW, IH = 19, 17
write_png("png_adam7_rgba", IW, IH, 6, 8,
          grid(IW, IH, lambda x, y: ((x * 13) % 256, (y * 15) % 256, (x * y) % 256, (x * 7 + y * 3) % 256)),
          grid(IW, IH, lambda x, y: ((x * 13) % 256, (y * 15) % 256, (x * y) % 256, (x * 7 + y * 3) % 256)),
          interlace=True)
# Interlaced 16-bit grey with alpha.
write_png("png_adam7_grey16a", IW, IH, 4, 16,
          grid(IW, IH, lambda x, y: ((x * 3000 + y) % 65536, (y * 4000 + 17) % 65536)),
          grid(IW, IH, lambda x, y: ((x * 3000 + y) % 65536 >> 8,) * 3 + ((y * 4000 + 17) % 65536 >> 8,)),
          interlace=True)

# --- Pillow-written files -------------------------------------------------------------------------

save_pil("png_rgb8", "png", pattern(W, H))
save_pil("png_rgba8", "png", pattern(W, H, alpha=True))
save_pil("png_grey8", "png", pattern(W, H).convert("L"))
save_pil("png_palette8", "png", pattern(W, H).convert("P", palette=Image.ADAPTIVE, colors=200))
save_pil("png_1bit", "png", pattern(W, H).convert("1"))

save_pil("jpeg_rgb", "jpg", pattern(32, 24), tol=0, quality=90)
save_pil("jpeg_grey", "jpg", pattern(W, H).convert("L"), tol=0, quality=90)
save_pil("jpeg_cmyk", "jpg", pattern(W, H).convert("CMYK"), tol=1, quality=95)
save_pil("jpeg_progressive", "jpg", pattern(40, 30), tol=0, quality=85, progressive=True)

gif_src = pattern(20, 18).convert("P", palette=Image.ADAPTIVE, colors=64)
save_pil("gif_interlaced", "gif", gif_src)  # Pillow interlaces pictures 16 rows high or more
save_pil("gif_plain", "gif", gif_src, interlace=False)
trans = pattern(W, H).convert("P", palette=Image.ADAPTIVE, colors=16)
# The colour under a transparent pixel is arbitrary: compared premultiplied.
save_pil("gif_transparent", "gif", trans, tol=-1, transparency=3)

save_pil("bmp_1bit", "bmp", pattern(W, H).convert("1"))
save_pil("bmp_8bit", "bmp", pattern(W, H).convert("P", palette=Image.ADAPTIVE, colors=100))
save_pil("bmp_grey8", "bmp", pattern(W, H).convert("L"))
save_pil("bmp_24bit", "bmp", pattern(W, H))

save_pil("tiff_rgb", "tif", pattern(W, H))
save_pil("tiff_rgb_lzw", "tif", pattern(W, H), compression="tiff_lzw")
save_pil("tiff_rgb_deflate", "tif", pattern(W, H), compression="tiff_adobe_deflate")
save_pil("tiff_grey", "tif", pattern(W, H).convert("L"))
save_pil("tiff_palette", "tif", pattern(W, H).convert("P", palette=Image.ADAPTIVE, colors=30))
save_pil("tiff_jpeg", "tif", pattern(32, 24), tol=0, compression="jpeg", quality=90)
# Straight (unassociated) alpha: libtiff premultiplies and we demultiply, which rounds.
save_pil("tiff_rgba", "tif", pattern(W, H, alpha=True), tol=-1)

(OUT / "manifest.txt").write_text("\n".join(MANIFEST) + "\n")
