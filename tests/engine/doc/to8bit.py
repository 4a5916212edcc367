#!/usr/bin/env python3
"""Rewrites LibreOffice-written .doc files in place so that their text is one 8-bit piece, as Word
stores text that Windows-1252 can hold (and as text typed in legacy Vietnamese fonts arrives).

LibreOffice writes the text as one 16-bit piece. Its characters are written back as Windows-1252
bytes at the same offset, the piece's fc doubled with bit 30 set (an 8-bit piece), every stream
offset inside the text in both bin tables (aFc) and in their formatted disk pages (rgfc) mapped to
the byte's new place, and fcMac set to fcMin + ccpText. The streams keep their sizes."""
import struct
import sys

import olefile


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def convert(path):
    ole = olefile.OleFileIO(path, write_mode=True)
    word = bytearray(ole.openstream("WordDocument").read())
    table_name = "1Table" if word[11] & 2 else "0Table"
    table = bytearray(ole.openstream(table_name).read())
    csw = u16(word, 32)
    cslw = u16(word, 34 + 2 * csw)
    base = 36 + 2 * csw + 4 * cslw + 2

    def pair(k):
        return u32(word, base + 8 * k), u32(word, base + 8 * k + 4)

    fc_clx, _ = pair(33)
    i = fc_clx
    while table[i] == 1:  # Prcs
        i += 3 + u16(table, i + 1)
    assert table[i] == 2
    plc = i + 5
    assert (u32(table, i + 1) - 4) // 12 == 1, "one piece expected"
    fc = u32(table, plc + 10)
    assert not fc & 0x40000000, "a 16-bit piece expected"
    n = u32(table, plc + 4) - u32(table, plc)
    text = word[fc:fc + 2 * n].decode("utf-16-le")
    word[fc:fc + 2 * n] = text.encode("cp1252") + bytes(n)
    struct.pack_into("<I", table, plc + 10, fc * 2 | 0x40000000)

    def moved(x):
        if x <= fc:
            return x
        if x >= fc + 2 * n:
            return x - n
        return fc + (x - fc) // 2

    for k in (12, 13):  # PlcBteChpx, PlcBtePapx
        at, lcb = pair(k)
        runs = (lcb - 4) // 8
        for j in range(runs + 1):
            struct.pack_into("<I", table, at + 4 * j, moved(u32(table, at + 4 * j)))
        for j in range(runs):
            page = (u32(table, at + 4 * (runs + 1) + 4 * j) & 0x3FFFFF) * 512
            for r in range(word[page + 511] + 1):
                struct.pack_into("<I", word, page + 4 * r, moved(u32(word, page + 4 * r)))
    struct.pack_into("<I", word, 28, u32(word, 24) + u32(word, 76))
    ole.write_stream("WordDocument", bytes(word))
    ole.write_stream(table_name, bytes(table))
    ole.close()


for f in sys.argv[1:]:
    convert(f)
