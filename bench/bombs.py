#!/usr/bin/env python3
"""Writes small files that claim large pictures or long work, one of each
kind the converter must bound, into the folder given (default: bombs/)."""
import struct
import sys
from pathlib import Path


def gem_page(width, height):
    """A one-plane GEM raster page of one colour: every 255 lines one
    replication record and one line of 127-byte solid runs."""
    f = struct.pack(">8H", 1, 8, 1, 1, 85, 85, width, height)
    line = bytearray()
    left = (width + 7) // 8
    while left:
        n = min(left, 127)
        line.append(0x80 | n)
        left -= n
    for _ in range(0, height, 255):
        f += b"\0\0\xff\xff" + line
    return f


def chunk(name, data):
    return name + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def form(kind, chunks):
    body = kind + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def bmhd(width, height, planes, compression):
    return chunk(b"BMHD", struct.pack(">HHIBBBBHBBHH", width, height, 0, planes, 0, compression, 0, 0, 10, 11,
                                      width, height))


def vdat_page(width, height):
    """A four-plane Atari DPaint body whose every VDAT command repeats one
    word 65,535 times: a few kilobytes for the whole picture."""
    words = (width + 15) // 16 * height
    commands = -(-words // 65535)
    planes = []
    for _ in range(4):
        data = struct.pack(">H", 2 + commands) + b"\x01" * commands + struct.pack(">HH", 65535, 0x5555) * commands
        planes.append(chunk(b"VDAT", data))
    cmap = chunk(b"CMAP", bytes(range(48)))
    return form(b"ILBM", [bmhd(width, height, 4, 2), cmap, chunk(b"BODY", b"".join(planes))])


def crng(period_ms, low, high):
    rate = round(1638400 / (6 * period_ms - 3))
    return chunk(b"CRNG", struct.pack(">hHHBB", 0, rate, 1, low, high))


def cycling_stripes(width, height):
    """A five-plane ILBM of vertical stripes in 32 colours with two ranges
    of 17 and 19 ms periods that cover them all: about 2,000 frames a cycle."""
    row_bytes = width // 8
    rows = []
    for k in range(5):
        # Plane k: 8-pixel stripes, bit k of the stripe's number.
        plane = bytes(0xFF if (b >> k) & 1 else 0 for b in range(row_bytes))
        packed = bytearray()
        for at in range(0, row_bytes, 128):
            part = plane[at:at + 128]
            packed += bytes([len(part) - 1]) + part
        rows.append(bytes(packed))
    body = b"".join(rows) * height
    cmap = chunk(b"CMAP", bytes((i * 8, 255 - i * 8, i * 3)[j] for i in range(32) for j in range(3)))
    return form(b"ILBM", [bmhd(width, height, 5, 1), cmap, crng(17, 0, 15), crng(19, 16, 31), chunk(b"BODY", body)])


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "bombs")
    out.mkdir(parents=True, exist_ok=True)
    files = {
        "page-16000.img": gem_page(16000, 16000),
        "page-65535.img": gem_page(65535, 65535),
        "vdat-16000.iff": vdat_page(16000, 16000),
        "cycling-1024.iff": cycling_stripes(1024, 1024),
    }
    for name, data in files.items():
        (out / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")


main()
