#!/usr/bin/env python3
"""Writes hash_vectors.json: golden values for the three workspace hashes.

Computed here from the framing rules alone (hashlib, struct and a JSON writer
of its own), independently of the C++ code that the vectors check.
Run: python3 make_hash_vectors.py > hash_vectors.json
"""
import hashlib
import json
import struct

IDENTIFIER_TAG = b"quenlatch-id-v1\0"
TREE_TAG = b"quenlatch-canonical-tree-v1\0"
REVISION_TAG = b"quenlatch-chained-revision-v1\0"
assert (len(IDENTIFIER_TAG), len(TREE_TAG), len(REVISION_TAG)) == (16, 28, 30)

KIND_BYTE = {"file": 1, "directory": 2, "symlink": 3}
ENTRY_MEMBERS = ["path", "node_id", "version", "node_version", "kind", "mode", "length",
                 "content_id", "file_version", "symlink"]


def framed(data: bytes) -> bytes:
    return struct.pack(">Q", len(data)) + data


def text(value: str) -> bytes:
    return value.encode("utf-8")


def escaped(value: str) -> str:
    short = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}
    out = []
    for ch in value:
        if ch in short:
            out.append(short[ch])
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def entry_compact(entry) -> str:
    members = []
    for name in ENTRY_MEMBERS:
        if name not in entry:
            continue
        value = entry[name]
        if name in ("node_version", "mode"):
            rendered = str(value)
        else:
            rendered = escaped(value)
        members.append(escaped(name) + ":" + rendered)
    return "{" + ",".join(members) + "}"


def deterministic_id(kind, parts):
    data = IDENTIFIER_TAG + framed(text(kind)) + b"".join(framed(text(p)) for p in parts)
    return hashlib.sha256(data).hexdigest()[:32]


def tree_hash(entries):
    data = TREE_TAG
    for entry in sorted(entries, key=lambda e: text(e["path"])):
        data += framed(text(entry["path"]))
        data += bytes([KIND_BYTE[entry["kind"]]])
        data += framed(struct.pack(">I", entry["mode"]))
        data += framed(text(entry.get("content_id", "")))
        data += framed(text(entry.get("symlink", "")))
    return hashlib.sha256(data).hexdigest()


def revision_hash(rev):
    actor = rev["actor"]
    data = REVISION_TAG
    for value in (rev["parent_hash"], rev["tree_hash"], rev["sequence"], rev["timestamp"], rev["operation_id"],
                  actor["actor"], actor["session"], actor["task"], actor["summary"]):
        data += framed(text(value))
    for change in rev["changes"]:
        data += framed(text(change["operation"]))
        for side in ("before", "after"):
            data += framed(text(entry_compact(change[side]) if side in change else "null"))
    return hashlib.sha256(data).hexdigest()


def entry(path, kind, mode, **optional):
    out = {"path": path, "node_id": "n-" + path, "version": "v-" + path, "node_version": 1, "kind": kind,
           "mode": mode, "length": "0"}
    out.update(optional)
    return out


DIR = entry("docs", "directory", 493)
FILE = entry("docs/a.md", "file", 420, length="12", content_id="c" * 64, file_version="fv-1")
LINK = entry("docs/link", "symlink", 511, length="4", content_id="3f2a", symlink="a.md")
ODD = entry("caf\u00e9/\"q\"\\ \n\t\x01\x1f\x7f/\u00fc", "file", 0o100644, node_version=18446744073709551615,
            length="18446744073709551615", content_id="", file_version="")
EMPTY_TEXTS = entry("", "file", 0, content_id="", symlink="")
ABSENT_TEXTS = entry("", "file", 0)
UPPER = entry("b", "file", 420, content_id="x")
NON_ASCII = entry("\u00e9", "file", 420, content_id="x")
REWRITTEN = dict(FILE, node_version=2, version="v-2", file_version="fv-2", length="13", content_id="d" * 64)
# Enough bytes to pass through the C++ side's gathering buffer several times.
MANY = [entry("dir/file-%02d.txt" % i, "file", 420, content_id="%064x" % (i * 7919)) for i in range(30)]

ID_CASES = [
    ("node", []),
    ("node", ["default-agent", "op-1", "docs/a.md"]),
    ("entry-version", ["fv-1", "docs/a.md"]),
    ("entry-version", ["op-1", "docs", "dir"]),
    ("entry-version", ["a", ""]),
    ("entry-version", ["a"]),
    ("x", ["ab", "c"]),
    ("x", ["a", "bc"]),
    ("link", ["op-1", "caf\u00e9/\u00fc"]),
    ("backup", ["2026-01-02T03:04:05.123456789Z"]),
    ("", [""]),
    ("long", ["a" * 3000, "b" * 2047]),
]

TREE_CASES = [
    [],
    [DIR],
    [DIR, FILE, LINK],
    [ODD],
    [EMPTY_TEXTS],
    [ABSENT_TEXTS],
    [NON_ASCII, UPPER],
    MANY,
]

ACTOR = {"actor": "default-agent", "session": "s-1", "task": "t \"1\"", "summary": "r\u00e9sum\u00e9\n"}
GENESIS_ACTOR = {"actor": "local-owner", "session": "", "task": "", "summary": ""}
REVISION_CASES = [
    {"parent_hash": "", "tree_hash": tree_hash([]), "sequence": "0", "timestamp": "2026-01-02T03:04:05.000000000Z",
     "operation_id": "init", "actor": GENESIS_ACTOR, "changes": []},
    {"parent_hash": "a" * 64, "tree_hash": tree_hash([DIR, FILE, LINK]), "sequence": "10",
     "timestamp": "2026-01-02T03:04:06.123456789Z", "operation_id": "op-\u00e9", "actor": ACTOR,
     "changes": [
         {"operation": "create_dir", "after": DIR},
         {"operation": "write", "after": FILE},
         {"operation": "write", "before": FILE, "after": REWRITTEN},
         {"operation": "delete", "before": LINK},
         {"operation": "move", "before": ODD, "after": dict(ODD, path="x")},
         {"operation": ""},
     ]},
    {"parent_hash": "b" * 64, "tree_hash": "c" * 64, "sequence": "18446744073709551615",
     "timestamp": "2026-12-31T23:59:59.999999999Z", "operation_id": "", "actor": dict(GENESIS_ACTOR, actor=""),
     "changes": [{"operation": "symlink", "after": EMPTY_TEXTS}]},
]


def main():
    all_entries = [DIR, FILE, LINK, ODD, EMPTY_TEXTS, ABSENT_TEXTS, UPPER, NON_ASCII, REWRITTEN]
    document = {
        "tags": {"identifier": IDENTIFIER_TAG[:-1].decode(), "tree": TREE_TAG[:-1].decode(),
                 "revision": REVISION_TAG[:-1].decode()},
        "entry_compact": [{"entry": e, "text": entry_compact(e)} for e in all_entries],
        "deterministic_id": [{"kind": k, "parts": p, "id": deterministic_id(k, p)} for k, p in ID_CASES],
        "canonical_tree_hash": [{"entries": t, "hash": tree_hash(t)} for t in TREE_CASES],
        "revision_hash": [dict(r, hash=revision_hash(r)) for r in REVISION_CASES],
    }
    print(json.dumps(document, indent=2, ensure_ascii=False))


if __name__ == "__main__":
    main()
