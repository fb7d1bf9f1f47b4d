#!/usr/bin/env python3
"""Writes zips for the bundle tests, hostile ones included.

make_zip.py OUT LAYOUT.json
LAYOUT: {"tree": [folder, ...], "entries": [{"name", "kind", "data", "mode", "target", "raw_name"}]}
Each folder of "tree" is added under its own name, links kept as links; then
each entry: kind "file" (default), "dir", "link" (data is the target) or
"fifo"; "mode" is the permission bits, "size" a body of that many zeros.
"replace": [old, new_hex] rewrites those name bytes afterwards (any bytes, same
length); "method": N rewrites every entry's compression method; an entry's
"declared": N rewrites the unpacked size its headers declare.
"""
import json
import os
import stat
import sys
import warnings
import zipfile

warnings.filterwarnings("ignore", "Duplicate name")


def info(name, mode):
    zi = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    zi.create_system = 3  # Unix: the high 16 bits of the external attributes are the mode
    zi.external_attr = mode << 16
    return zi


def add_tree(z, folder):
    base = os.path.dirname(os.path.abspath(folder))
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs) + sorted(files):
            path = os.path.join(top, name)
            rel = os.path.relpath(path, base)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                z.writestr(info(rel, stat.S_IFLNK | 0o777), os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                z.writestr(info(rel + "/", stat.S_IFDIR | stat.S_IMODE(st.st_mode)), b"")
            else:
                with open(path, "rb") as f:
                    z.writestr(info(rel, stat.S_IFREG | stat.S_IMODE(st.st_mode)), f.read(), zipfile.ZIP_DEFLATED)
    z.writestr(info(os.path.basename(os.path.abspath(folder)) + "/", stat.S_IFDIR | 0o755), b"")


def declare(blob, name, size):
    """Sets the unpacked size in the local and the central header of name."""
    for sig, size_at, name_len_at, name_at in ((b"PK\x03\x04", 22, 26, 30), (b"PK\x01\x02", 24, 28, 46)):
        i = blob.find(sig)
        while i >= 0:
            n = int.from_bytes(blob[i + name_len_at:i + name_len_at + 2], "little")
            if bytes(blob[i + name_at:i + name_at + n]) == name:
                blob[i + size_at:i + size_at + 4] = size.to_bytes(4, "little")
            i = blob.find(sig, i + 4)


def main():
    out, layout = sys.argv[1], json.load(open(sys.argv[2]))
    with zipfile.ZipFile(out, "w") as z:
        for folder in layout.get("tree", []):
            add_tree(z, folder)
        for e in layout.get("entries", []):
            kind = e.get("kind", "file")
            bits = {"file": stat.S_IFREG, "dir": stat.S_IFDIR, "link": stat.S_IFLNK, "fifo": stat.S_IFIFO}[kind]
            name = e.get("name", "")
            zi = info(name, bits | e.get("mode", 0o644))
            data = e.get("data", "").encode()
            if "size" in e:
                data = b"\0" * e["size"]
            z.writestr(zi, data, zipfile.ZIP_DEFLATED)
    blob = bytearray(open(out, "rb").read())
    if "replace" in layout:
        old, new = layout["replace"][0].encode(), bytes.fromhex(layout["replace"][1])
        assert len(old) == len(new)
        blob = bytearray(bytes(blob).replace(old, new))
    for e in layout.get("entries", []):
        if "declared" in e:
            declare(blob, e["name"].encode(), e["declared"])
    if "method" in layout:
        for sig, at in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):
            i = blob.find(sig)
            while i >= 0:
                blob[i + at:i + at + 2] = layout["method"].to_bytes(2, "little")
                i = blob.find(sig, i + 4)
    open(out, "wb").write(blob)


main()
