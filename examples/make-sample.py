#!/usr/bin/env python3
"""Writes the sample installation in examples/bbs: 40 accounts, eight groups
spelt in several ways, a few users without a group, and a week base taken a
few days into the week. Run it again only to change the sample."""
import os
import random
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bbs")
rng = random.Random(1994)

groups = ["Elite", "elite", "ELITE", "Razor Crew", "razor crew", "Phoenix", "The Guild",
          "Outlaws", "Nova", "NOVA", "Dreamers", "Syndicate"]
users = []
for n in range(40):
    ulbytes = rng.randrange(0, 2_500_000_000) if n % 9 else rng.randrange(0, 2_000_000)
    users.append({
        "ulbytes": ulbytes,
        "dlbytes": rng.randrange(0, 4_000_000_000),
        "ulfiles": rng.randrange(0, 6000),
        "dlfiles": rng.randrange(0, 20000),
        "stamp": 0x5a000000 + n * 7919,
        "auxword": rng.randrange(0, 65536),
    })

def userrecord(u, n):
    rec = bytearray(rng.randrange(256) for _ in range(316))  # the host's own bytes
    struct.pack_into("<QQHH", rec, 192, u["ulbytes"], u["dlbytes"], u["ulfiles"], u["dlfiles"])
    struct.pack_into("<I", rec, 252, u["stamp"])
    struct.pack_into("<H", rec, 270, u["auxword"])
    return bytes(rec)

def weekrecord(u):
    return struct.pack("<QQHHHHI", u["ulbytes"], u["dlbytes"], u["ulfiles"], u["dlfiles"],
                       u["auxword"], 0, u["stamp"])

os.makedirs(os.path.join(root, "data"), exist_ok=True)
with open(os.path.join(root, "data", "userbase.dat"), "wb") as f:
    f.write(b"".join(userrecord(u, n) for n, u in enumerate(users)))

# The base: 38 accounts as they were on the week's first day (the last two
# joined since), and slot 12 held by an account that has since been replaced.
base = []
for n, u in enumerate(users[:38]):
    b = dict(u)
    b["ulbytes"] = max(0, u["ulbytes"] - rng.randrange(0, 400_000_000))
    b["dlbytes"] = max(0, u["dlbytes"] - rng.randrange(0, 600_000_000))
    b["ulfiles"] = max(0, u["ulfiles"] - rng.randrange(0, 300))
    b["dlfiles"] = max(0, u["dlfiles"] - rng.randrange(0, 900))
    if n == 12:
        b["stamp"] ^= 0xffff
    base.append(b)
start_day = 20441  # a Monday; the sample run re-dates it to the current week
with open(os.path.join(root, "data", "clanrank.week"), "wb") as f:
    f.write(struct.pack("<i", start_day) + b"".join(weekrecord(b) for b in base))

for n in range(40):
    d = os.path.join(root, "users", str(n))
    os.makedirs(d, exist_ok=True)
    path = os.path.join(d, "group.dat")
    if n % 7 == 3:  # no group
        if os.path.exists(path):
            os.remove(path)
        with open(os.path.join(d, "user.cfg"), "w") as f:
            f.write("# host data\n")
        continue
    name = groups[rng.randrange(len(groups))]
    ending = "\r\n" if n == 5 else "\n"
    with open(path, "w", newline="") as f:
        f.write(name + ending)
