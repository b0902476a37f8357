#!/usr/bin/python3
"""Gives the primary image of a HEIF file a rotation (an 'irot' property) and
optionally a mirror ('imir'), as a camera writes them; the tests' way to make
files whose transformations must be applied, since heif-enc writes none.

    heif_rotate.py IN OUT QUARTERS [MIRROR_AXIS]

QUARTERS: anticlockwise quarter turns (0-3). MIRROR_AXIS as libheif reads it: 0
top-bottom, 1 left-right. Works on files whose "meta" box comes before "mdat", with
item data stored by file offset (heif-enc's layout).
"""

import struct
import sys


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8 or at + size > end:
            raise ValueError("bad box at %d" % at)
        yield at, size, kind.decode("latin-1")
        at += size


def find(data, start, end, kind):
    for at, size, k in boxes(data, start, end):
        if k == kind:
            return at, size
    raise ValueError("no %s box" % kind)


def main(argv):
    src, dst, quarters = argv[0], argv[1], int(argv[2])
    mirror = int(argv[3]) if len(argv) > 3 else None
    data = bytearray(open(src, "rb").read())
    meta, meta_size = find(data, 0, len(data), "meta")
    inner = meta + 12  # a full box: version and flags
    pitm, _ = find(data, inner, meta + meta_size, "pitm")
    primary = struct.unpack(">H", data[pitm + 12:pitm + 14])[0]
    iprp, iprp_size = find(data, inner, meta + meta_size, "iprp")
    ipco, ipco_size = find(data, iprp + 8, iprp + iprp_size, "ipco")
    ipma, ipma_size = find(data, iprp + 8, iprp + iprp_size, "ipma")
    count_props = sum(1 for _ in boxes(data, ipco + 8, ipco + ipco_size))

    new_props = struct.pack(">I4sB", 9, b"irot", quarters & 3)
    if mirror is not None:
        new_props += struct.pack(">I4sB", 9, b"imir", mirror & 1)
    indices = [count_props + 1] + ([count_props + 2] if mirror is not None else [])

    # ipma: version, flags (bit 0: 15-bit indices), entries of item and associations.
    version, flags = data[ipma + 8], int.from_bytes(data[ipma + 9:ipma + 12], "big")
    at = ipma + 12
    entries = struct.unpack(">I", data[at:at + 4])[0]
    at += 4
    insert_at = None
    for _ in range(entries):
        if version < 1:
            item = struct.unpack(">H", data[at:at + 2])[0]
            at += 2
        else:
            item = struct.unpack(">I", data[at:at + 4])[0]
            at += 4
        count_at = at
        count = data[at]
        at += 1 + count * (2 if flags & 1 else 1)
        if item == primary:
            insert_at = at
            data[count_at] = count + len(indices)
            break
    if insert_at is None:
        raise ValueError("the primary item has no properties")
    # Transformations are essential properties.
    added = b"".join(struct.pack(">H", 0x8000 | i) if flags & 1 else bytes([0x80 | i])
                     for i in indices)
    data[insert_at:insert_at] = added
    grow_ipma = len(added)
    ipco_end = ipco + ipco_size
    data[ipco_end:ipco_end] = new_props
    grow = len(new_props) + grow_ipma
    for box, size in ((ipco, ipco_size + len(new_props)), (ipma + len(new_props), ipma_size + grow_ipma),
                      (iprp, iprp_size + grow), (meta, meta_size + grow)):
        data[box:box + 4] = struct.pack(">I", size)

    # iloc offsets point past the meta box, which grew.
    iloc, _ = find(data, inner, meta + meta_size + grow, "iloc")
    v = data[iloc + 8]
    at = iloc + 12
    offset_size, length_size = data[at] >> 4, data[at] & 15
    base_size, index_size = data[at + 1] >> 4, (data[at + 1] & 15) if v in (1, 2) else 0
    at += 2
    items = struct.unpack(">H" if v < 2 else ">I", data[at:at + (2 if v < 2 else 4)])[0]
    at += 2 if v < 2 else 4

    def shift(pos, size):
        if size:
            value = int.from_bytes(data[pos:pos + size], "big")
            data[pos:pos + size] = (value + grow).to_bytes(size, "big")

    for _ in range(items):
        at += 2 if v < 2 else 4
        method = 0
        if v in (1, 2):
            method = data[at + 1] & 15
            at += 2
        at += 2  # data reference index
        base_pos = at
        at += base_size
        extents = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
        if method == 0 and base_size:
            shift(base_pos, base_size)
        for _ in range(extents):
            at += index_size
            if method == 0 and not base_size:
                shift(at, offset_size)
            at += offset_size + length_size
    open(dst, "wb").write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
