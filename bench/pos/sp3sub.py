#!/usr/bin/env python3
"""bench/pos/sp3sub.py IN OUT SYSTEMS: an SP3-c/d file cut to the satellites of SYSTEMS (letters,
"GRE"), its header's satellite list and accuracy lines rewritten: for the peer, which reads at
most 85 satellites of a file and drops the rest without a word."""
import sys

src, dst, keep = sys.argv[1], sys.argv[2], sys.argv[3]
lines = open(src).read().split('\n')
sats, acc, body = [], [], []
i = 0
while i < len(lines) and not lines[i].startswith('*'):
    i += 1
head = lines[:i]
for l in head:
    if l.startswith('+ ') or l.startswith('+  '):
        for k in range(9, 60, 3):
            s = l[k:k + 3]
            if s.strip() and s.strip() != '0': sats.append(s)
    elif l.startswith('++'):
        for k in range(9, 60, 3):
            acc.append(l[k:k + 3])
n0 = len(sats)
acc = acc[:n0]
pick = [k for k, s in enumerate(sats) if s[0] in keep]
ns = [sats[k] for k in pick]
na = [acc[k] for k in pick]
out = [head[0], head[1]]
rows = max(5, (len(ns) + 16) // 17)
for r in range(rows):
    chunk = ns[r * 17:(r + 1) * 17]
    chunk += ['  0'] * (17 - len(chunk))
    out.append(('+  %3d   ' % len(ns) if r == 0 else '+        ') + ''.join(chunk))
for r in range(rows):
    chunk = na[r * 17:(r + 1) * 17]
    chunk += ['  0'] * (17 - len(chunk))
    out.append('++       ' + ''.join(chunk))
out += [l for l in head if not (l.startswith('+') or l.startswith('#'))]
for l in lines[i:]:
    if l[:1] in 'PVEv' and len(l) > 4 and l[1] not in keep:
        continue
    out.append(l)
open(dst, 'w').write('\n'.join(out))
