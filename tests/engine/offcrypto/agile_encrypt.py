# An independent agile encryptor for the tests, written from the public description of the
# format with python3-cryptography; it writes EncryptionInfo and EncryptedPackage into a
# version-3 compound file of its own making (streams as a right-leaning sibling chain).
# Usage: agile_encrypt.py IN OUT PASSWORD HASH KEYBITS SPIN [PREFIX]
#   HASH: SHA1, SHA256, SHA384 or SHA512; KEYBITS: 128, 192 or 256; PREFIX: "p:" or "" for the
#   encryptedKey element.
import base64, hashlib, os, struct, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

BLK_INPUT = bytes.fromhex("fea7d2763b4b9e79")
BLK_VALUE = bytes.fromhex("d7aa0f6d3061344e")
BLK_KEY = bytes.fromhex("146e0be7abacd0d6")

def H(name, *parts):
    h = hashlib.new(name.lower())
    for p in parts:
        h.update(p)
    return h.digest()

def fit(b, n):
    return b[:n] if len(b) >= n else b + b"\x36" * (n - len(b))

def key_from(name, salt, pw, spin, block, n):
    h = H(name, salt, pw)
    for i in range(spin):
        h = H(name, struct.pack("<I", i), h)
    return fit(H(name, h, block), n)

def cbc(key, iv, data):
    if len(data) % 16:
        data += b"\0" * (16 - len(data) % 16)
    e = Cipher(algorithms.AES(key), modes.CBC(iv[:16])).encryptor()
    return e.update(data) + e.finalize()

def cfb(streams):
    # Version 3, 512-byte sectors; streams under 4096 bytes go to the mini stream.
    ss = 512
    sectors = []
    def alloc(data):
        start = len(sectors)
        for i in range(0, max(len(data), 1), ss):
            sectors.append(data[i:i + ss].ljust(ss, b"\0"))
        return start, (len(data) + ss - 1) // ss
    runs = []
    mini = b""
    minifat = []
    entries = []
    for name, data in streams:
        if len(data) < 4096:
            first = len(mini) // 64
            count = (len(data) + 63) // 64
            for k in range(count):
                minifat.append(first + k + 1 if k + 1 < count else 0xFFFFFFFE)
            mini += data.ljust(count * 64, b"\0")
            entries.append((name, first if count else 0xFFFFFFFE, len(data)))
        else:
            start, count = alloc(data)
            runs.append((start, count))
            entries.append((name, start, len(data)))
    ms_start, ms_count = alloc(mini) if mini else (0xFFFFFFFE, 0)
    if ms_count: runs.append((ms_start, ms_count))
    mf = b"".join(struct.pack("<I", v) for v in minifat)
    mf_start, mf_count = alloc(mf) if mf else (0xFFFFFFFE, 0)
    if mf_count: runs.append((mf_start, mf_count))
    # directory: root, then the streams as a right-leaning chain sorted by (length, upper name)
    order = sorted(range(len(entries)), key=lambda i: (len(entries[i][0]), entries[i][0].upper()))
    def dirent(name, typ, left, right, child, start, size):
        n = name.encode("utf-16-le")
        return (n.ljust(64, b"\0") + struct.pack("<HBB", len(n) + 2, typ, 1) +
                struct.pack("<III", left, right, child) + b"\0" * 36 + struct.pack("<IQ", start, size))
    d = dirent("Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, order[0] + 1, ms_start, len(mini))
    for pos, i in enumerate(order):
        right = order[pos + 1] + 1 if pos + 1 < len(order) else 0xFFFFFFFF
        name, start, size = entries[i]
        d += dirent(name, 2, 0xFFFFFFFF, right, 0xFFFFFFFF, start, size)
    d = d.ljust((len(d) + ss - 1) // ss * ss, b"\0")
    dir_start, dir_count = alloc(d)
    runs.append((dir_start, dir_count))
    fat_start = len(sectors)
    nfat = 1
    while (fat_start + nfat) > nfat * 128:
        nfat += 1
    fat = [0xFFFFFFFF] * (nfat * 128)
    for start, count in runs:
        for k in range(count):
            fat[start + k] = start + k + 1 if k + 1 < count else 0xFFFFFFFE
    for k in range(nfat):
        fat[fat_start + k] = 0xFFFFFFFD
    fb = b"".join(struct.pack("<I", v) for v in fat)
    for i in range(0, len(fb), ss):
        sectors.append(fb[i:i + ss])
    assert nfat <= 109
    hdr = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) +
           b"\0" * 6 + struct.pack("<IIIIIIIII", 0, nfat, dir_start, 0, 4096, mf_start, mf_count, 0xFFFFFFFE, 0))
    hdr += b"".join(struct.pack("<I", fat_start + k if k < nfat else 0xFFFFFFFF) for k in range(109))
    return hdr + b"".join(sectors)

def main():
    src, dst, password, hname, keybits, spin = sys.argv[1:7]
    prefix = sys.argv[7] if len(sys.argv) > 7 else "p:"
    keybits, spin = int(keybits), int(spin)
    n = keybits // 8
    plain = open(src, "rb").read()
    pw = password.encode("utf-16-le")
    key_salt, data_salt, key, vin = os.urandom(16), os.urandom(16), os.urandom(n), os.urandom(16)
    hsize = len(H(hname, b""))
    enc_in = cbc(key_from(hname, key_salt, pw, spin, BLK_INPUT, n), key_salt, vin)
    enc_val = cbc(key_from(hname, key_salt, pw, spin, BLK_VALUE, n), key_salt, H(hname, vin))
    enc_key = cbc(key_from(hname, key_salt, pw, spin, BLK_KEY, n), key_salt, key)
    pkg = struct.pack("<Q", len(plain))
    for i in range(0, len(plain), 4096):
        iv = fit(H(hname, data_salt, struct.pack("<I", i // 4096)), 16)
        pkg += cbc(key, iv, plain[i:i + 4096])
    import hmac as hmac_mod
    hkey = os.urandom(hsize)
    hval = hmac_mod.new(hkey, pkg, hname.lower()).digest()
    enc_hkey = cbc(key, fit(H(hname, data_salt, bytes.fromhex("5fb2ad010cb9e1f6")), 16), hkey)
    enc_hval = cbc(key, fit(H(hname, data_salt, bytes.fromhex("a0677f02b22c8433")), 16), hval)
    b = lambda x: base64.b64encode(x).decode()
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<keyData saltSize="16" blockSize="16" keyBits="{keybits}" hashSize="{hsize}" cipherAlgorithm="AES" '
           f'cipherChaining="ChainingModeCBC" hashAlgorithm="{hname}" saltValue="{b(data_salt)}"/>'
           f'<dataIntegrity encryptedHmacKey="{b(enc_hkey)}" encryptedHmacValue="{b(enc_hval)}"/>'
           '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<{prefix}encryptedKey spinCount="{spin}" saltSize="16" blockSize="16" keyBits="{keybits}" '
           f'hashSize="{hsize}" cipherAlgorithm="AES" cipherChaining="ChainingModeCBC" hashAlgorithm="{hname}" '
           f'saltValue="{b(key_salt)}" encryptedVerifierHashInput="{b(enc_in)}" '
           f'encryptedVerifierHashValue="{b(enc_val)}" encryptedKeyValue="{b(enc_key)}"/>'
           '</keyEncryptor></keyEncryptors></encryption>')
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode()
    open(dst, "wb").write(cfb([("EncryptionInfo", info), ("EncryptedPackage", pkg)]))

main()
