#!/usr/bin/env python3
"""Prints what each legacy Vietnamese encoding should decode to, derived without our tables:
TCVN3 from glibc's TCVN5712-1 (singles) and the upper case of the small letter (pairs), VISCII from
glibc's VISCII, VNI from its base letters and marks composed to NFC.

Lines: "<encoding> single <byte hex> <code points hex>" for all 256 bytes and
"<encoding> pair <byte hex><byte hex> <code point hex>" for every two-byte letter."""
import subprocess
import unicodedata


def iconv(code, data):
    out = subprocess.run(["iconv", "-f", code, "-t", "UTF-8"], input=data, capture_output=True, check=True)
    return out.stdout.decode()


def fallback(b):
    # Windows-1252 for 0x80..0x9F (the five undefined bytes stand for themselves), else Latin-1.
    if 0x80 <= b <= 0x9F:
        try:
            return bytes([b]).decode("cp1252")
        except UnicodeDecodeError:
            return chr(b)
    return chr(b)


def emit(enc, singles, pairs):
    for b in range(256):
        print(enc, "single", "%02X" % b, " ".join("%X" % ord(c) for c in singles.get(b, fallback(b))))
    for (a, b), c in sorted(pairs.items()):
        assert len(c) == 1, (enc, a, b, c)
        print(enc, "pair", "%02X%02X" % (a, b), "%X" % ord(c))


TONES = "\u0300\u0309\u0303\u0301\u0323"

# TCVN3: the bytes where the ABC fonts keep a TCVN 5712:1993 letter.
tcvn_bytes = [b for lo, hi in [(0xA1, 0xAE), (0xB5, 0xB9), (0xBB, 0xBE), (0xC6, 0xCC), (0xCE, 0xD8),
                               (0xDC, 0xDF), (0xE1, 0xEF), (0xF1, 0xFE)] for b in range(lo, hi + 1)]
tcvn = {b: iconv("TCVN5712-1", bytes([b, 0x0A]))[:-1] for b in tcvn_bytes}
tcvn_pairs = {}
for b, small in tcvn.items():
    nfd = unicodedata.normalize("NFD", small)
    if not any(t in nfd for t in TONES):
        continue
    base = unicodedata.normalize("NFC", "".join(c for c in nfd if c not in TONES)).upper()
    first = ord(base) if base.isascii() else next(k for k, v in tcvn.items() if v == base)
    tcvn_pairs[(first, b)] = small.upper()
emit("tcvn3", tcvn, tcvn_pairs)

# VNI: a base letter, then a mark byte (small form for small letters, capital form for capitals).
MARKS = {
    "grave": (0xF8, 0xD8, "\u0300"), "acute": (0xF9, 0xD9, "\u0301"), "hook": (0xFB, 0xDB, "\u0309"),
    "tilde": (0xF5, 0xD5, "\u0303"), "dot": (0xEF, 0xCF, "\u0323"), "circ": (0xE2, 0xC2, "\u0302"),
    "circ grave": (0xE0, 0xC0, "\u0302\u0300"), "circ acute": (0xE1, 0xC1, "\u0302\u0301"),
    "circ tilde": (0xE3, 0xC3, "\u0302\u0303"), "circ dot": (0xE4, 0xC4, "\u0302\u0323"),
    "circ hook": (0xE5, 0xC5, "\u0302\u0309"), "breve": (0xEA, 0xCA, "\u0306"),
    "breve grave": (0xE8, 0xC8, "\u0306\u0300"), "breve acute": (0xE9, 0xC9, "\u0306\u0301"),
    "breve dot": (0xEB, 0xCB, "\u0306\u0323"), "breve hook": (0xFA, 0xDA, "\u0306\u0309"),
    "breve tilde": (0xFC, 0xDC, "\u0306\u0303"),
}
FIVE = ["grave", "acute", "hook", "tilde", "dot"]
CIRC = [m for m in MARKS if m.startswith("circ")]
BASES = [("a", "A", 0x61, 0x41, list(MARKS)), ("e", "E", 0x65, 0x45, FIVE + CIRC), ("o", "O", 0x6F, 0x4F, FIVE + CIRC),
         ("u", "U", 0x75, 0x55, FIVE), ("\u01a1", "\u01a0", 0xF4, 0xD4, FIVE), ("\u01b0", "\u01af", 0xF6, 0xD6, FIVE),
         ("y", "Y", 0x79, 0x59, ["grave", "acute", "hook", "tilde"])]
vni = {0xC6: "Ỉ", 0xCC: "Ì", 0xCD: "Í", 0xCE: "Ỵ", 0xD1: "Đ", 0xD2: "Ị", 0xD3: "Ĩ", 0xD4: "Ơ", 0xD6: "Ư",
       0xE6: "ỉ", 0xEC: "ì", 0xED: "í", 0xEE: "ỵ", 0xF1: "đ", 0xF2: "ị", 0xF3: "ĩ", 0xF4: "ơ", 0xF6: "ư"}
vni_pairs = {}
for small, cap, sb, cb, marks in BASES:
    for m in marks:
        ms, mc, seq = MARKS[m]
        vni_pairs[(sb, ms)] = unicodedata.normalize("NFC", small + seq)
        vni_pairs[(cb, mc)] = unicodedata.normalize("NFC", cap + seq)
emit("vni", vni, vni_pairs)

emit("viscii", {b: iconv("VISCII", bytes([b])) for b in range(0x80, 0x100)}, {})
