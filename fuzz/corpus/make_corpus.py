#!/usr/bin/python3
"""Writes the small seed files of the fuzz targets into the folders beside this
script (png/ gif/ bmp/ ini/ batch/). The JPEG seeds (jpeg/, and batch/jpg-*,
batch/jpeg-*) were written with libjpeg's compressor; see fuzz/README.md.
Each seed is a tiny valid file that reaches one more branch of its reader.

    make_corpus.py
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    with open(os.path.join(HERE, target, name), "wb") as f:
        f.write(data)


# --- PNG ---------------------------------------------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, depth, color_type, rows, interlace=0, extra=b"", before_idat=b""):
    """rows: the filtered scanline bytes (filter byte first), in file order."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + before_idat +
            chunk(b"IDAT", zlib.compress(b"".join(rows))) + extra + chunk(b"IEND", b""))


def png_seeds():
    # 1 x 1 RGB, white: the colour key the program writes.
    write("png", "rgb8-1x1.png", png(1, 1, 8, 2, [b"\x00\xff\xff\xff"],
                                     before_idat=chunk(b"tRNS", b"\x00\xff\x00\xff\x00\xff")))
    # 2 x 2 palette of 2 bits with an alpha entry and a gamma.
    plte = chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255, 255, 255, 255]))
    trns = chunk(b"tRNS", b"\x80")
    gama = chunk(b"gAMA", struct.pack(">I", 45455))
    write("png", "palette2-2x2.png",
          png(2, 2, 2, 3, [b"\x00\x10", b"\x01\x90"], before_idat=gama + plte + trns))
    # 3 x 3 grey 16-bit, Adam7: empty and partial passes.
    rows = []
    # passes of a 3 x 3 image: 1: 1x1, 4: 1x1 (x=2,y=0)... built by the pass table.
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    for x0, y0, dx, dy in passes:
        cols = len(range(x0, 3, dx))
        for _ in range(y0, 3, dy):
            if cols:
                rows.append(b"\x04" + b"\x12\x34" * cols)
    write("png", "grey16-3x3-adam7.png", png(3, 3, 16, 0, rows, interlace=1))
    # 2 x 1 RGBA 8-bit with text and time after the data.
    extra = chunk(b"tEXt", b"Comment\x00seed") + chunk(b"tIME", struct.pack(">HBBBBB", 2000, 1, 1, 12, 34, 56))
    write("png", "rgba8-2x1.png", png(2, 1, 8, 6, [b"\x02\x00\x80\xff\x40\xff\x00\x00\xff"], extra=extra))
    # 4 x 1 grey+alpha 8-bit, Paeth, split over two IDAT chunks.
    data = zlib.compress(b"\x04\x10\xff\x20\x80\x30\x40\x40\x00")
    ihdr = struct.pack(">IIBBBBB", 4, 1, 8, 4, 0, 0, 0)
    write("png", "greyalpha8-4x1-split.png",
          b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"pHYs", struct.pack(">IIB", 3780, 3780, 1)) +
          chunk(b"IDAT", data[:5]) + chunk(b"IDAT", data[5:]) + chunk(b"IEND", b""))


# --- GIF ---------------------------------------------------------------------

def lzw(indices, min_code_size):
    """The GIF variant of LZW, variable width, no clear code after the first."""
    clear = 1 << min_code_size
    table = {(i,): i for i in range(clear)}
    next_code, width = clear + 2, min_code_size + 1
    bits, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    word = ()
    for k in indices:
        if word + (k,) in table:
            word += (k,)
            continue
        emit(table[word])
        if next_code < 4096:
            table[word + (k,)] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        word = (k,)
    if word:
        emit(table[word])
    emit(clear + 1)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        part = data[i:i + size]
        out += bytes([len(part)]) + part
    return bytes(out) + b"\x00"


def gif_frame(left, top, width, height, indices, min_code_size=2, local=b"", interlaced=False):
    packed = (0x80 | (len(local) // 3).bit_length() - 2) if local else 0
    if interlaced:
        packed |= 0x40
    return (b"\x2c" + struct.pack("<HHHHB", left, top, width, height, packed) + local +
            bytes([min_code_size]) + sub_blocks(lzw(indices, min_code_size), 7))


def gif_seeds():
    table = bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255])  # 4 entries
    screen = lambda w, h: struct.pack("<HHBBB", w, h, 0xF1, 1, 0)  # noqa: E731
    control = b"\x21\xf9\x04\x05\x0a\x00\x01\x00"  # transparent index 1, 10 ms
    write("gif", "one-pixel.gif", b"GIF89a" + screen(1, 1) + table + control +
          gif_frame(0, 0, 1, 1, [1]) + b"\x3b")
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    comment = b"\x21\xfe" + sub_blocks(b"seed comment")
    frame1 = gif_frame(0, 0, 4, 4, [0, 1, 2, 3] * 4, interlaced=True)
    local = bytes([10, 20, 30, 40, 50, 60])  # 2 entries
    frame2 = control + gif_frame(1, 1, 3, 2, [0, 1, 1, 0, 1, 0], min_code_size=2, local=local)
    write("gif", "two-frames.gif", b"GIF89a" + screen(4, 4) + table + loop + comment + frame1 + frame2 + b"\x3b")
    # GIF87a, no global table, 8-bit codes, a run long enough to grow the code width.
    local = bytes(range(256)) * 3
    write("gif", "gif87a-local.gif", b"GIF87a" + struct.pack("<HHBBB", 16, 16, 0x70, 0, 0) +
          gif_frame(0, 0, 16, 16, [i % 7 for i in range(256)], min_code_size=8, local=local) + b"\x3b")
    plain = b"\x21\x01\x0c" + struct.pack("<HHHHBBBB", 0, 0, 8, 8, 8, 8, 1, 0) + sub_blocks(b"hi")
    write("gif", "plain-text.gif", b"GIF89a" + screen(2, 2) + table + plain +
          gif_frame(0, 0, 2, 2, [3, 2, 1, 0]) + b"\x3b")


# --- BMP ---------------------------------------------------------------------

def bmp(width, height, bits, pixels, palette=b"", compression=0, header_size=40, masks=b""):
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, len(pixels),
                       2835, 2835, len(palette) // 4, 0)
    info += masks
    info += b"\x00" * (header_size - len(info))
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def bmp_seeds():
    # 2 x 2, 24-bit, rows padded to 8 bytes.
    write("bmp", "rgb24-2x2.bmp", bmp(2, 2, 24, b"\x00\x00\xff\xff\xff\xff\x00\x00" +
                                       b"\xff\x00\x00\x00\xff\x00\x00\x00"))
    # 3 x 2, 8-bit with 3 colours, top-down.
    pal = b"\x00\x00\x00\x00\xff\xff\xff\x00\x20\x40\xc0\x00"
    write("bmp", "pal8-3x2-topdown.bmp", bmp(3, -2, 8, b"\x00\x01\x02\x00\x02\x01\x00\x00", pal))
    # 4 x 2, RLE8: a run, an absolute run, end of line, end of bitmap.
    rle = b"\x04\x01\x00\x00" + b"\x00\x03\x02\x00\x01\x00" + b"\x01\x02\x00\x01"
    write("bmp", "rle8-4x2.bmp", bmp(4, 2, 8, rle, pal, compression=1))
    # 5 x 1, RLE4 with a delta.
    write("bmp", "rle4-5x1.bmp", bmp(5, 1, 4, b"\x02\x12\x00\x02\x01\x00\x02\x21\x00\x01", pal, compression=2))
    # 8 x 1, 1-bit.
    write("bmp", "mono-8x1.bmp", bmp(8, 1, 1, b"\xa5\x00\x00\x00", b"\x00\x00\x00\x00\xff\xff\xff\x00"))
    # 2 x 1, 16-bit 5-6-5 bit fields (masks after a 40-byte header).
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    data = struct.pack("<HH", 0xF800, 0x001F)
    info = struct.pack("<IiiHHIIiiII", 40, 2, 1, 1, 16, 3, len(data), 0, 0, 0, 0)
    offset = 14 + 40 + 12
    write("bmp", "bitfields565-2x1.bmp",
          b"BM" + struct.pack("<IHHI", offset + 4, 0, 0, offset) + info + masks + data)
    # 1 x 1, 32-bit, V5 header with an alpha mask.
    masks = struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    write("bmp", "rgba32-v5-1x1.bmp", bmp(1, 1, 32, b"\x10\x20\x30\x80", compression=3, header_size=124,
                                           masks=masks))
    # 2 x 1, OS/2 core header, 24-bit.
    core = struct.pack("<IHHHH", 12, 2, 1, 1, 24)
    write("bmp", "core24-2x1.bmp", b"BM" + struct.pack("<IHHI", 14 + 12 + 8, 0, 0, 26) + core +
          b"\x01\x02\x03\x04\x05\x06\x00\x00")


# --- settings ----------------------------------------------------------------

SETTINGS = (b"[PARAMS]\r\nRGBLevel=200\r\nStamp=1\r\nStampColor=12937777\r\nHueLo=120\r\n"
            b"HueHi=240\r\nBrightness=80\r\nOUT_FILE_EXT=PNG\r\n")


def ini_seeds():
    write("ini", "defaults.ini", SETTINGS)
    write("ini", "hex-quoted.ini", b"\xef\xbb\xbf; comment\n[other]\nStamp=0\n[ params ]\n"
          b"rgblevel = $FF\nSTAMPCOLOR=0x00FF00\nhuelo=-5\nHueHi = '300'\nout_file_ext=\"gif\"\n")
    write("ini", "bad-values.ini", b"[PARAMS]\nRGBLevel=99999999999\nStamp=1x\nBrightness=\nHueLo=+\n"
          b"HueHi=-2147483648\nStampColor=$FFFFFFFF\nRGBLevel=1\n")
    # As Windows editors save it: UTF-16 with a byte-order mark, both byte orders.
    write("ini", "utf16-le.ini", b"\xff\xfe" + SETTINGS.decode().encode("utf-16-le"))
    write("ini", "utf16-be.ini", b"\xfe\xff" + "[PARAMS]\r\nOUT_FILE_EXT=GIF\r\n".encode("utf-16-be"))


# --- PNM ---------------------------------------------------------------------

def pnm_seeds():
    write("pnm", "p1-plain-3x2.pbm", b"P1\n# a comment\n3 2\n1 0 1\n010\n")
    write("pnm", "p4-9x2.pbm", b"P4\n9 2\n" + bytes([0xAA, 0x80, 0x55, 0x00]))
    write("pnm", "p2-maxval1000-2x2.pgm", b"P2\n2 2\n1000\n0 250\n999 1000\n")
    write("pnm", "p5-16bit-2x1.pgm", b"P5 2 1 65535\n" + bytes([0x12, 0x34, 0xFF, 0xFF]))
    write("pnm", "p3-plain-2x1.ppm", b"P3\n2 1\n255\n255 0 0  0 0 255\n")
    write("pnm", "p6-2x2.ppm", b"P6\n2 2\n255\n" + bytes(range(0, 240, 20)))
    write("pnm", "p7-rgba-2x1.pam",
          b"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
          bytes([255, 0, 0, 128, 0, 0, 255, 0]))
    write("pnm", "p7-grey-alpha-16bit-1x1.pam",
          b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
          bytes([0x80, 0x00, 0x40, 0x00]))


# --- batch -------------------------------------------------------------------

def batch_seeds():
    # Control byte: bits 0-1 extension (.JPG .JPEG .BMP .PNG), bit 2 an old
    # output exists, bit 3 settings follow (length byte, text), bit 4 lower case.
    small_png = png(2, 2, 8, 2, [b"\x00\x20\x40\xc0\xff\xff\xff", b"\x00\x10\x10\x10\xc0\x40\x20"])
    write("batch", "png-defaults", b"\x03" + small_png)
    write("batch", "png-run-batch", b"\x23" + small_png)  # bit 5: through RunBatch
    write("batch", "png-output-is-folder", b"\x43" + small_png)  # bit 6: folders in the way
    gif_settings = b"[PARAMS]\nStamp=1\nHueLo=0\nHueHi=359\nOUT_FILE_EXT=GIF\n"
    write("batch", "png-to-gif", bytes([0x0B | 0x04, len(gif_settings)]) + gif_settings + small_png)
    pal = b"\x00\x00\x00\x00\xff\xff\xff\x00\x20\x40\xc0\x00"
    small_bmp = bmp(3, 2, 8, b"\x00\x01\x02\x00\x02\x01\x00\x00", pal)
    write("batch", "bmp-old-output", b"\x16" + small_bmp)
    write("batch", "bmp-settings", bytes([0x0A, len(SETTINGS)]) + SETTINGS + small_bmp)
    # A PPM under a .PNG name: the content decides the reader.
    # A TIFF of two pages (written by tiffcp, see fuzz/README.md) under a .PNG name:
    # one output a page.
    tiff = os.path.join(HERE, "tiff", "two-pages.tif")
    if os.path.exists(tiff):
        pages = open(tiff, "rb").read()
        write("batch", "tiff-two-pages-named-png", b"\x03" + pages)
        write("batch", "tiff-two-pages-old-outputs", b"\x07" + pages)
        write("batch", "tiff-two-pages-outputs-are-folders", b"\x43" + pages)
    write("batch", "ppm-named-png", b"\x03P6\n2 2\n255\n" + bytes([20, 20, 160] * 2 + [250] * 6))


if __name__ == "__main__":
    png_seeds()
    gif_seeds()
    bmp_seeds()
    pnm_seeds()
    ini_seeds()
    batch_seeds()
