"""The few HEIF boxes the rendition test and benchmark write around tiles that
Debian's heif-enc encoded (heif-enc 1.15 writes neither grids nor irot): a
reader of box layouts and item locations, a writer of grid and other derived
pictures, and an irot box added to a picture."""
import struct


def boxes(data, start=0, end=None):
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, at, size
        at += size


def find(data, kind, start=0, end=None):
    for k, at, size in boxes(data, start, end):
        if k == kind:
            return at, size
    raise KeyError(kind)


def iloc_items(data, iloc):
    """The items of an iloc box (version 0 or 1, 4-byte offsets): for each, its
    id, where its base offset lies (or None) and where each extent's offset
    and length lie."""
    version = data[iloc + 8]
    offset_size, length_size = data[iloc + 12] >> 4, data[iloc + 12] & 15
    base_size, index_size = data[iloc + 13] >> 4, (data[iloc + 13] & 15 if version in (1, 2) else 0)
    assert version in (0, 1) and offset_size in (0, 4) and length_size == 4 and base_size in (0, 4)
    count = struct.unpack(">H", data[iloc + 14:iloc + 16])[0]
    at = iloc + 16
    for _ in range(count):
        item = struct.unpack(">H", data[at:at + 2])[0]
        at += 2 + (2 if version == 1 else 0) + 2  # item id, construction method, data reference index
        base = at if base_size else None
        at += base_size
        extents = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
        places = []
        for _ in range(extents):
            at += index_size
            places.append((at if offset_size else None, at + offset_size))
            at += offset_size + length_size
        yield item, base, places


def meta_boxes(heic):
    """Where the meta box and its iprp, ipco and ipma boxes lie (start, size),
    and the primary item's id."""
    meta = find(heic, b"meta")
    iprp = find(heic, b"iprp", meta[0] + 12, meta[0] + meta[1])
    ipco = find(heic, b"ipco", iprp[0] + 8, iprp[0] + iprp[1])
    ipma = find(heic, b"ipma", iprp[0] + 8, iprp[0] + iprp[1])
    pitm, _ = find(heic, b"pitm", meta[0] + 12, meta[0] + meta[1])
    return meta, iprp, ipco, ipma, struct.unpack(">H", heic[pitm + 12:pitm + 14])[0]


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def primary_item(heic):
    """The primary item's property boxes (in ipma order) and its data."""
    (meta, meta_size), _, (ipco, ipco_size), (ipma, _), primary = meta_boxes(heic)
    properties = [heic[at:at + size] for _, at, size in boxes(heic, ipco + 8, ipco + ipco_size)]
    entries = struct.unpack(">I", heic[ipma + 12:ipma + 16])[0]
    at, mine = ipma + 16, []
    for _ in range(entries):
        item, count = struct.unpack(">HB", heic[at:at + 3])
        if item == primary:
            mine = [(b & 0x7F, bool(b & 0x80)) for b in heic[at + 3:at + 3 + count]]
        at += 3 + count
    iloc, _ = find(heic, b"iloc", meta + 12, meta + meta_size)
    data = None
    for item, base_at, places in iloc_items(heic, iloc):
        base = struct.unpack(">I", heic[base_at:base_at + 4])[0] if base_at is not None else 0
        chunks = []
        for offset_at, length_at in places:
            offset = struct.unpack(">I", heic[offset_at:offset_at + 4])[0] if offset_at is not None else 0
            length = struct.unpack(">I", heic[length_at:length_at + 4])[0]
            chunks.append(heic[base + offset:base + offset + length])
        if item == primary:
            data = b"".join(chunks)
    return [(properties[index - 1], essential) for index, essential in mine], data


def grid_heic(tiles, columns, rows, width, height):
    """A HEIC file whose primary item is a grid of the given encoded tiles.
    Tiles share their equal properties, as phones write them (and as the
    7-bit property numbers need for more than a few tiles)."""
    grid = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)
    ispe = full_box(b"ispe", 0, 0, struct.pack(">II", width, height))
    return derived_heic(tiles, [(b"grid", grid, [ispe], list(range(1, len(tiles) + 1)))])


def derived_heic(coded, derived):
    """A HEIC file of the primary items of the encoded files in coded (items
    1, 2, ...) and of derived items after them, each (type, payload, property
    boxes, the ids of the items it is made of); the last derived item is the
    primary one."""
    items = [primary_item(heic) for heic in coded]
    ipco, associations = [], []

    def associate(item, properties):
        mine = []
        for prop, essential in properties:
            if prop not in ipco:
                ipco.append(prop)
            mine.append((ipco.index(prop) + 1, essential))
        associations.append((item, mine))

    for index, (properties, _) in enumerate(items):
        associate(index + 1, properties)
    infe = [full_box(b"infe", 2, 1, struct.pack(">HH4s", i + 1, 0, b"hvc1") + b"\0") for i in range(len(items))]
    dimg = b""
    primary = len(items) + len(derived)
    for index, (kind, _, properties, parts) in enumerate(derived):
        item = len(items) + 1 + index
        associate(item, [(prop, False) for prop in properties])
        hidden = 0 if item == primary else 1
        infe.append(full_box(b"infe", 2, hidden, struct.pack(">HH4s", item, 0, kind) + b"\0"))
        dimg += box(b"dimg", struct.pack(">HH", item, len(parts)) + b"".join(struct.pack(">H", i) for i in parts))
    assert len(ipco) < 128, "properties beyond what 7-bit numbers reach"
    ipma = struct.pack(">I", len(associations)) + b"".join(
        struct.pack(">HB", item, len(mine)) + bytes((0x80 if e else 0) | i for i, e in mine)
        for item, mine in associations)
    payloads = [data for _, data in items] + [payload for _, payload, _, _ in derived]

    def meta_box(mdat_start):
        offsets, at = [], mdat_start + 8
        for payload in payloads:
            offsets.append(at)
            at += len(payload)
        iloc = full_box(b"iloc", 0, 0, struct.pack(">BBH", 0x44, 0x00, len(payloads)) + b"".join(
            struct.pack(">HHHII", i + 1, 0, 1, offsets[i], len(p)) for i, p in enumerate(payloads)))
        return full_box(b"meta", 0, 0, b"".join([
            full_box(b"hdlr", 0, 0, struct.pack(">I4s12s", 0, b"pict", b"") + b"\0"),
            full_box(b"pitm", 0, 0, struct.pack(">H", primary)),
            iloc,
            full_box(b"iinf", 0, 0, struct.pack(">H", len(infe)) + b"".join(infe)),
            full_box(b"iref", 0, 0, dimg),
            box(b"iprp", box(b"ipco", b"".join(ipco)) + full_box(b"ipma", 0, 0, ipma)),
        ]))

    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heicmiaf")
    size = len(meta_box(0))  # the offsets do not change the meta box's size
    meta = meta_box(len(ftyp) + size)
    return ftyp + meta + box(b"mdat", b"".join(payloads))


def with_irot(heic, quarter_turns):
    """Adds an irot property to the primary item: the box sizes above it grow,
    and the item locations after it move."""
    data = bytearray(heic)
    (meta, meta_size), (iprp, iprp_size), (ipco, ipco_size), (ipma, ipma_size), primary = meta_boxes(data)
    properties = sum(1 for _ in boxes(data, ipco + 8, ipco + ipco_size))
    irot = struct.pack(">I4sB", 9, b"irot", quarter_turns & 3)
    # ipma (version 0, flags 0): entry_count, then item id, count, 1-byte associations.
    version_flags = struct.unpack(">I", data[ipma + 8:ipma + 12])[0]
    assert version_flags == 0, "ipma layout this helper knows"
    entries = struct.unpack(">I", data[ipma + 12:ipma + 16])[0]
    at = ipma + 16
    new_ipma = bytearray(data[ipma:ipma + 16])
    for _ in range(entries):
        item, count = struct.unpack(">HB", data[at:at + 3])
        associations = bytearray(data[at + 3:at + 3 + count])
        if item == primary:
            associations.append(0x80 | (properties + 1))  # essential
        new_ipma += struct.pack(">HB", item, len(associations)) + associations
        at += 3 + count
    struct.pack_into(">I", new_ipma, 0, len(new_ipma))
    grow = len(irot) + len(new_ipma) - ipma_size
    # Rebuild: ipco with irot appended, ipma replaced.
    new_ipco = bytearray(data[ipco:ipco + ipco_size]) + irot
    struct.pack_into(">I", new_ipco, 0, len(new_ipco))
    new_iprp = bytearray(data[iprp:iprp + 8])
    for kind, box, size in boxes(data, iprp + 8, iprp + iprp_size):
        new_iprp += new_ipco if kind == b"ipco" else new_ipma if kind == b"ipma" else data[box:box + size]
    struct.pack_into(">I", new_iprp, 0, len(new_iprp))
    out = data[:iprp] + new_iprp + data[iprp + iprp_size:]
    struct.pack_into(">I", out, meta, meta_size + grow)
    # iloc: absolute file offsets move by what the meta box grew.
    iloc, _ = find(out, b"iloc", meta + 12, meta + meta_size + grow)
    for _, base, places in list(iloc_items(out, iloc)):
        for at in [base] + [offset for offset, _ in places]:
            if at is not None and struct.unpack(">I", out[at:at + 4])[0] > iprp:
                struct.pack_into(">I", out, at, struct.unpack(">I", out[at:at + 4])[0] + grow)
    return bytes(out)
