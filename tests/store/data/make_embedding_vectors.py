#!/usr/bin/env python3
"""Writes embedding_vectors.json: golden vectors of the built-in hashed embedder.

Computed here from the algorithm's description alone (FNV-1a, the suffix
stemmer, 32-bit float arithmetic emulated with struct), independently of the
C++ code that the vectors check. Each vector is listed by its non-zero
elements as [index, the float's 32 bits in hexadecimal].
The texts avoid combining marks, which Python's str.isalpha does not count
as alphabetic while the Unicode Alphabetic property does.
Run: python3 make_embedding_vectors.py > embedding_vectors.json
"""
import json
import math
import struct
import unicodedata

DIMS = 384
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK = (1 << 64) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return "0x%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


WEIGHTS = {name: f32(value) for name, value in
           {"token": 1.5, "stem": 1.2, "tri": 0.35, "four": 0.45, "pair": 1.0}.items()}


def fnv1a(data: bytes) -> int:
    h = FNV_OFFSET
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & MASK
    return h


def stem(t: bytes) -> bytes:
    n = len(t)
    if n >= 9 and t.endswith(b"ation"):
        return t[:-5]
    if n >= 7 and t.endswith(b"ing"):
        return t[:-3]
    if n >= 6 and (t.endswith(b"ed") or t.endswith(b"es") or t.endswith(b"ly")):
        return t[:-2]
    if n >= 8 and (t.endswith(b"ment") or t.endswith(b"ness")):
        return t[:-4]
    if n >= 5 and t.endswith(b"s"):
        return t[:-1]
    return t


def alnum(ch: str) -> bool:
    return ch.isalpha() or unicodedata.category(ch) in ("Nd", "Nl", "No")


def tokens(text: str):
    lowered = "".join(c.lower() if "A" <= c <= "Z" else c for c in text)
    out, current = [], ""
    for ch in lowered + " ":
        if alnum(ch):
            current += ch
        else:
            if len(current.encode("utf-8")) >= 2:
                out.append(current.encode("utf-8"))
            current = ""
    return out


def embed(text: str):
    v = [0.0] * DIMS

    def add(h, w):
        i = h % DIMS
        v[i] = f32(v[i] + w) if (h >> 63) == 0 else f32(v[i] - w)

    toks = tokens(text)
    for t in toks:
        add(fnv1a(t), WEIGHTS["token"])
        s = stem(t)
        if s != t:
            add(fnv1a(s), WEIGHTS["stem"])
        if len(s) >= 3:
            for k in range(len(s) - 2):
                add(fnv1a(s[k:k + 3]), WEIGHTS["tri"])
            for k in range(len(s) - 3):
                add(fnv1a(s[k:k + 4]), WEIGHTS["four"])
    for a, b in zip(toks, toks[1:]):
        add(fnv1a(stem(a) + b"_" + stem(b)), WEIGHTS["pair"])
    total = 0.0
    for x in v:
        total = f32(total + f32(x * x))
    norm = f32(math.sqrt(total))
    if norm > f32(1e-12):
        v = [f32(x / norm) for x in v]
    return v


TEXTS = [
    "",
    "a b c",
    "!!!",
    "ok",
    "Hello",
    "hello",
    "running tests",
    "e-mail",
    "x_y",
    "3.14",
    "É",
    "é",
    "The quick brown fox jumps over the lazy dog",
    "Information retrieval: testing classes, happiness and movement quickly",
    "Deploy notes\nhow we ship v2.0 on 2024-05-01 (rollout #42)",
    "Straße café naïve Ünïcödé 東京 ½ Ⅻ",
    "memory/acme/notes.md — decisions about the sync engine's retry backoff",
]


def main():
    cases = []
    for text in TEXTS:
        vector = embed(text)
        cases.append({"text": text,
                      "nonzero": [[i, bits(x)] for i, x in enumerate(vector) if x != 0.0]})
    print(json.dumps({"dims": DIMS, "cases": cases}, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main()
