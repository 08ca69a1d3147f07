#!/usr/bin/python3
"""A reader and writer of sealed key files (.qlts) written from docs/sealed-format.md
alone, with PyNaCl: it opens a file the tool made and makes one the tool must
open, so that the two implementations check each other.

Usage: sealed_reader.py PATH-TO-vellumcask-cli
Exit status 77 (skipped) when PyNaCl is not installed.
"""

import json
import os
import struct
import subprocess
import sys
import tempfile

try:
    from nacl import bindings as nb
    from nacl.utils import random as random_bytes
except ImportError:
    print("PyNaCl (python3-nacl) is not installed: skipped")
    sys.exit(77)

MAGIC = b"QLTSEAL\0"
HEADER = 68
CHUNK = 16384
CIPHER_CHUNK = CHUNK + nb.crypto_secretstream_xchacha20poly1305_ABYTES
TAG_MESSAGE = nb.crypto_secretstream_xchacha20poly1305_TAG_MESSAGE
TAG_FINAL = nb.crypto_secretstream_xchacha20poly1305_TAG_FINAL
FIELDS = (("title", 256), ("account", 256), ("password", 256), ("url", 256), ("notes", 1024))


class Damaged(Exception):
    pass


class WrongPassword(Exception):
    pass


def derive(password, salt, passes, memory):
    return nb.crypto_pwhash_alg(32, password.encode("utf-8"), salt, passes, memory,
                                nb.crypto_pwhash_ALG_ARGON2ID13)


def read_sealed(data, password):
    """The records of a sealed file as dicts (texts as str, stored password form)."""
    if data[:8] != MAGIC:
        raise ValueError("not a sealed key file")
    if len(data) < HEADER:
        raise Damaged("short header")
    version, algorithm, zero, passes, memory = struct.unpack_from("<BBHIQ", data, 8)
    salt = data[24:40]
    (chunk_size,) = struct.unpack_from("<I", data, 40)
    stream_header = data[44:68]
    if version != 1:
        raise ValueError("unknown version")
    if algorithm != 2 or zero != 0 or chunk_size != CHUNK:
        raise Damaged("header")
    body = len(data) - HEADER
    if body <= 0 or body % CIPHER_CHUNK:
        raise Damaged("length")
    key = derive(password, salt, passes, memory)
    state = nb.crypto_secretstream_xchacha20poly1305_state()
    nb.crypto_secretstream_xchacha20poly1305_init_pull(state, stream_header, key)
    ad = data[:HEADER]
    chunks = body // CIPHER_CHUNK
    plain = bytearray()
    for i in range(chunks):
        c = data[HEADER + i * CIPHER_CHUNK:HEADER + (i + 1) * CIPHER_CHUNK]
        try:
            m, tag = nb.crypto_secretstream_xchacha20poly1305_pull(state, c, ad)
        except Exception:
            if i == 0:
                raise WrongPassword()
            raise Damaged("chunk %d" % i)
        if tag != (TAG_FINAL if i == chunks - 1 else TAG_MESSAGE) or len(m) != CHUNK:
            raise Damaged("tag of chunk %d" % i)
        plain += m
    (count,) = struct.unpack_from("<I", plain, 0)
    at = 4
    records = []
    for _ in range(count):
        record = {}
        for name, limit in FIELDS:
            (n,) = struct.unpack_from("<H", plain, at)
            at += 2
            if n > limit or at + 2 * n > len(plain):
                raise Damaged("text")
            units = plain[at:at + 2 * n]
            at += 2 * n
            record[name] = units.decode("utf-16-le", errors="surrogatepass")
            if "\0" in record[name]:
                raise Damaged("terminator in a text")
        record["type"], record["created"], record["modified"] = struct.unpack_from("<iQQ", plain, at)
        at += 20
        records.append(record)
    if any(plain[at:]) or len(plain) - at >= CHUNK:
        raise Damaged("padding")
    return records


def write_sealed(records, password, passes=1, memory=8192):
    """A whole sealed file of the records (dicts as read_sealed gives)."""
    payload = bytearray(struct.pack("<I", len(records)))
    for r in records:
        for name, _ in FIELDS:
            units = r.get(name, "").encode("utf-16-le", errors="surrogatepass")
            payload += struct.pack("<H", len(units) // 2) + units
        payload += struct.pack("<iQQ", r.get("type", 5), r.get("created", 0), r.get("modified", 0))
    chunks = max(1, -(-len(payload) // CHUNK))
    payload += bytes(chunks * CHUNK - len(payload))
    salt = random_bytes(16)
    key = derive(password, salt, passes, memory)
    state = nb.crypto_secretstream_xchacha20poly1305_state()
    stream_header = nb.crypto_secretstream_xchacha20poly1305_init_push(state, key)
    header = MAGIC + struct.pack("<BBHIQ", 1, 2, 0, passes, memory) + salt + struct.pack("<I", CHUNK) + stream_header
    assert len(header) == HEADER
    out = bytearray(header)
    for i in range(chunks):
        tag = TAG_FINAL if i == chunks - 1 else TAG_MESSAGE
        out += nb.crypto_secretstream_xchacha20poly1305_push(state, bytes(payload[i * CHUNK:(i + 1) * CHUNK]),
                                                             header, tag)
    return bytes(out)


def run(cli, args, stdin=""):
    p = subprocess.run([cli] + args, input=stdin.encode("utf-8"), capture_output=True)
    if p.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(args), p.returncode, p.stderr.decode("utf-8", "replace")))
    return p.stdout.decode("utf-8")


def check(condition, what):
    if not condition:
        raise SystemExit("FAIL: " + what)


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        # 1. A file the tool made, read here.
        made = os.path.join(folder, "made.qlts")
        run(cli, ["create", made], "口令 one\n口令 one\n")
        run(cli, ["add", made, "--title", "邮箱", "--account", "me@example.com", "--type", "2",
                  "--notes", "x" * 1023], "口令 one\nmail-pw\n")
        run(cli, ["add", made, "--title", "t" * 255, "--url", "https://example.com"], "口令 one\n\n")
        with open(made, "rb") as f:
            data = f.read()
        records = read_sealed(data, "口令 one")
        check(len(records) == 2, "two records read")
        check(records[0]["title"] == "邮箱" and records[0]["account"] == "me@example.com", "first record")
        check(records[0]["type"] == 2 and records[0]["notes"] == "x" * 1023, "type and long notes")
        check(records[0]["created"] != 0 and records[0]["password"] != "", "times and stored password")
        check(records[1]["title"] == "t" * 255 and records[1]["url"] == "https://example.com", "second record")
        try:
            read_sealed(data, "口令 two")
            check(False, "a wrong password is refused")
        except WrongPassword:
            pass
        cut = data[:-CIPHER_CHUNK] if len(data) > HEADER + CIPHER_CHUNK else data[:-1]
        for bad in (cut, data[:HEADER + 100], data[:50] + bytes([data[50] ^ 1]) + data[51:]):
            try:
                read_sealed(bad, "口令 one")
                check(False, "a damaged file is refused")
            except (Damaged, WrongPassword):
                pass

        # 2. A file made here, read by the tool.
        ours = os.path.join(folder, "ours.qlts")
        many = [{"title": "记录 %d" % i, "account": "a%d" % i, "notes": "n" * (i % 50), "type": i % 7,
                 "created": 133000000000000000 + i, "modified": 133000000000000000 + 2 * i} for i in range(800)]
        with open(ours, "wb") as f:
            f.write(write_sealed(many, "秘密 pass"))
        listed = json.loads(run(cli, ["list", ours, "--json"], "秘密 pass\n"))
        check(len(listed) == 800, "the tool lists every record")
        check(listed[0]["title"] == "记录 0" and listed[799]["account"] == "a799", "titles and accounts")
        check(listed[49]["notes"] == "n" * 49, "notes")
        info = run(cli, ["info", ours])
        check("type: sealed" in info and "1 passes, 8 KiB" in info, "info shows the type and cost: " + info)
        # The tool writes it back; read here again.
        run(cli, ["rm", ours, "1"], "秘密 pass\n")
        with open(ours, "rb") as f:
            again = read_sealed(f.read(), "秘密 pass")
        check(len(again) == 799 and again[0]["title"] == "记录 1", "the tool's rewrite reads here")
        check(again[0]["created"] == 133000000000000001, "times kept")
    print("PASS: the independent reader and the program agree both ways")


if __name__ == "__main__":
    main()
