#!/usr/bin/env python3
"""Times one scan by the virus worker: start to Ready (engine load), then StartScan to Complete.

Prints "load_s scan_s files threats" on one line.
"""
import os
import struct
import subprocess
import sys
import time


def frame(msg_type, fields):
    body = b"".join(struct.pack("<I", len(f)) + f for f in fields)
    payload = bytes([1, msg_type]) + struct.pack("<H", len(fields)) + body
    return b"SNV1" + struct.pack("<I", len(payload)) + payload


def read_exact(stream, n):
    data = b""
    while len(data) < n:
        chunk = stream.read(n - len(data))
        if not chunk:
            raise SystemExit("worker output ended")
        data += chunk
    return data


def read_frame(stream):
    head = read_exact(stream, 8)
    if head[:4] != b"SNV1":
        raise SystemExit("bad frame from worker")
    (length,) = struct.unpack("<I", head[4:])
    payload = read_exact(stream, length)
    msg_type = payload[1]
    (count,) = struct.unpack("<H", payload[2:4])
    fields, at = [], 4
    for _ in range(count):
        (n,) = struct.unpack("<I", payload[at:at + 4])
        fields.append(payload[at + 4:at + 4 + n])
        at += 4 + n
    return msg_type, fields


def main(worker, database, certs, root, db_file):
    env = dict(os.environ, SARNOVEL_VIRUS_DB_FILE=db_file)
    env.pop("SARNOVEL_SCAN_HOLD_MS", None)
    start = time.monotonic()
    proc = subprocess.Popen([worker, "--database", database, "--certs", certs], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    msg_type, fields = read_frame(proc.stdout)
    if msg_type != 1:
        raise SystemExit("worker did not start: %r" % fields)
    ready = time.monotonic()
    proc.stdin.write(frame(2, [b"bench", root.encode()]))
    proc.stdin.flush()
    threats = 0
    while True:
        msg_type, fields = read_frame(proc.stdout)
        if msg_type == 6:
            threats += 1
        elif msg_type == 7:
            break
    done = time.monotonic()
    proc.stdin.write(frame(4, []))
    proc.stdin.close()
    proc.wait()
    print("%.4f %.4f %s %d" % (ready - start, done - ready, fields[1].decode(), threats))


if __name__ == "__main__":
    main(*sys.argv[1:6])
