#!/usr/bin/python3
"""Computes the crypto fixtures (vectors.json) with tools independent of ours:
python3-cryptography (AES-256-GCM, HKDF, HMAC, SHA-256), python3-argon2
(Argon2id), python3-mnemonic (BIP-39 phrases) and libzstd through ctypes (the
frames must be the library's own).

Run once; the output is committed and the C++ tests compare against it:
    /usr/bin/python3 make_vectors.py > vectors.json
(Debian's python, with: apt-get install python3-cryptography python3-argon2 python3-mnemonic)
"""

import base64
import ctypes
import ctypes.util
import hashlib
import hmac
import json
import struct
import sys

from argon2.low_level import Type, hash_secret_raw
from mnemonic import Mnemonic
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

# The fixed labels (src/crypto/labels.hpp).
CONTENT_ID = b"quenlatch.keys.content-id.v01\0"
KEY_CHECK = b"quenlatch.keys.check.1\0"
KEY_CHECK_PURPOSE = b"workspace"
KEY_CHECK_VERSION = 1
SEALING_KEY = b"quenlatch.sealed-record.key.v001\0"
USE_PASSPHRASE = b"ql.seal.passphrase.v1"
USE_CONFLICT = b"ql.seal.conflict.1"
ENVELOPE_SALT = b"quenlatch.envelope.kdf"
MANIFEST_KEY = b"manifest"
EXTENT_KEY = b"extent"
WRAP = b"quenlatch.dek-wrap.v1"
WRAP_NONCE = b"quenlatch.wrap-nonce.v1\0"
MANIFEST_TAG = b"quenlatch.envelope.manifest-tag.v01\0"
EXTENT_NONCE_PREFIX = b"qlx1"
USE_RECOVERY_ENVELOPE = b"ql.seal.recovery-env1"
USE_RECOVERY_CREDENTIAL = b"ql.seal.recovery.1"
RECOVERY_FINGERPRINT = b"quenlatch.recovery.fingerprint.v1\0"
RECOVERY_WRAP_SALT = b"quenlatch.recovery.wrap.v1"
RECOVERY_WRAP_INFO_PREFIX = b"ql.recovery.ws:"
RECOVERY_WORKSPACE_SALT = b"quenlatch.recovery.workspace-salt.v1\0"
RECOVERY_KEYS_SALT = b"quenlatch.recovery.workspace-keys.v1"
RECOVERY_KEK_INFO = b"quenlatch.recovery.kek.v01"
RECOVERY_DIGEST_KEY_INFO = b"quenlatch.recovery.digest-key.v01"

KEK = bytes.fromhex("1f8e3a5c7d9b0e2f4a6c8e0b1d3f5a7c9e1b3d5f7a9c0e2b4d6f8a1c3e5b7d90")
DIGEST_KEY = bytes.fromhex("a0b1c2d3e4f5061728394a5b6c7d8e9fa1b2c3d4e5f60718293a4b5c6d7e8f90")
DEK = bytes.fromhex("5d41402abc4b2a76b9719d911017c592d41d8cd98f00b204e9800998ecf8427e")
WORKSPACE_ID = "0b5e9a4c-3f21-4d6e-9a7b-2c8d1e0f4a63"


def b64(data):
    return base64.b64encode(data).decode("ascii")


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def content_id(data):
    return hmac.new(DIGEST_KEY, CONTENT_ID + data, hashlib.sha256).hexdigest()


def key_check(kek):
    mac = hmac.new(kek, KEY_CHECK + KEY_CHECK_PURPOSE + struct.pack(">Q", KEY_CHECK_VERSION), hashlib.sha256)
    return b64(mac.digest()[:16])


def key_record(kek, digest_key, provider):
    return compact({"format_version": 1, "kek": b64(kek), "digest_key": b64(digest_key),
                    "provider": provider, "key_check": key_check(kek)})


def cache_key(base_key, use_label):
    return hmac.new(base_key, SEALING_KEY + use_label, hashlib.sha256).digest()


def sealed_record(plaintext, base_key, use_label, nonce):
    sealed = AESGCM(cache_key(base_key, use_label)).encrypt(nonce, plaintext, use_label)
    return b64(b"\x01" + nonce + sealed)


def hkdf(salt, ikm, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(ikm)


def derive_key(dek, label):
    return hkdf(ENVELOPE_SALT, dek, struct.pack(">Q", len(label)) + label)


def wrap_nonce(workspace_id, file_version):
    return hashlib.sha256(WRAP_NONCE + workspace_id.encode() + file_version.encode()).digest()[:12]


def wrap_dek(dek, kek, workspace_id, file_version):
    key = hkdf(workspace_id.encode(), kek, WRAP)
    return b64(AESGCM(key).encrypt(wrap_nonce(workspace_id, file_version), dek, file_version.encode()))


def extent_ad(workspace_id, file_version, index, logical, stored, codec, final):
    return compact([1, workspace_id, file_version, index, logical, stored, codec, final]).encode()


_zstd = ctypes.CDLL(ctypes.util.find_library("zstd") or "libzstd.so.1")
_zstd.ZSTD_compressBound.restype = ctypes.c_size_t
_zstd.ZSTD_compressBound.argtypes = [ctypes.c_size_t]
_zstd.ZSTD_compress.restype = ctypes.c_size_t
_zstd.ZSTD_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]


def zstd3(data):
    out = ctypes.create_string_buffer(_zstd.ZSTD_compressBound(len(data)))
    n = _zstd.ZSTD_compress(out, len(out), data, len(data), 3)
    return out.raw[:n]


def seal(workspace_id, file_version, plaintext, dek):
    manifest_key = derive_key(dek, MANIFEST_KEY)
    extent_cipher = AESGCM(derive_key(dek, EXTENT_KEY))
    chunk_size = 1048576 if len(plaintext) <= 4194304 else 4194304
    chunks = [plaintext[i:i + chunk_size] for i in range(0, len(plaintext), chunk_size)]
    codec, payloads = "none", chunks
    if len(plaintext) >= 1024:
        compressed = [zstd3(c) for c in chunks]
        if sum(len(c) for c in compressed) * 100 < len(plaintext) * 95:
            codec, payloads = "zstd", compressed
    extents, blobs = [], []
    for i, (chunk, payload) in enumerate(zip(chunks, payloads)):
        stored = len(payload) + 16
        ad = extent_ad(workspace_id, file_version, i, len(chunk), stored, codec, i + 1 == len(chunks))
        sealed = extent_cipher.encrypt(EXTENT_NONCE_PREFIX + struct.pack(">Q", i), payload, ad)
        extent = {"index": i, "logical_offset": i * chunk_size, "logical_length": len(chunk),
                  "stored_length": stored, "content_id": content_id(chunk)}
        if stored <= 16384:
            extent["inline"] = b64(sealed)
        else:
            blobs.append({"blob_id": content_id(sealed), "sha256": hashlib.sha256(sealed).hexdigest()})
        extent["blob_id"] = content_id(sealed)
        extents.append(extent)
    manifest = {"format_version": 1, "workspace_id": workspace_id, "file_version": file_version,
                "logical_length": len(plaintext), "keyed_digest": content_id(plaintext),
                "wrapped_dek": wrap_dek(dek, KEK, workspace_id, file_version), "key_check": key_check(KEK),
                "codec": codec, "chunk_size": chunk_size, "extents": extents, "authentication": ""}
    tag = hmac.new(manifest_key, MANIFEST_TAG + compact(manifest).encode(), hashlib.sha256).digest()
    manifest["authentication"] = b64(tag)
    return compact(manifest), blobs


def argon2id(secret, salt):
    return hash_secret_raw(secret, salt, time_cost=2, memory_cost=19456, parallelism=1, hash_len=32,
                           type=Type.ID, version=19)


def recovery_text(key):
    body = base64.b32encode(key).decode("ascii").lower().rstrip("=")
    return "qlrk-" + "-".join(body[i:i + 4] for i in range(0, len(body), 4))


def recovery_forms(key):
    return {"bytes": key.hex(), "text": recovery_text(key),
            "mnemonic": Mnemonic("english").to_mnemonic(key),
            "fingerprint": "qlrk-fp-" + hashlib.sha256(RECOVERY_FINGERPRINT + key).digest()[:8].hex()}


def recovery_wrapping_key(key, salt, workspace_id):
    return hkdf(RECOVERY_WRAP_SALT, argon2id(key, salt), RECOVERY_WRAP_INFO_PREFIX + workspace_id.encode())


def recovery_vectors(nonce):
    key = bytes.fromhex("c0ffee00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b")
    salt = bytes.fromhex("f0e1d2c3b4a5968778695a4b3c2d1e0f")
    wrapping = recovery_wrapping_key(key, salt, WORKSPACE_ID)
    envelope = {"version": 1, "kdf": "argon2id+hkdf-sha256", "workspace_id": WORKSPACE_ID,
                "fingerprint": recovery_forms(key)["fingerprint"], "salt": b64(salt),
                "envelope": sealed_record(key_record(KEK, DIGEST_KEY, "recovery-envelope").encode(), wrapping,
                                          USE_RECOVERY_ENVELOPE, nonce)}
    stretched = argon2id(key, hashlib.sha256(RECOVERY_WORKSPACE_SALT + WORKSPACE_ID.encode()).digest()[:16])
    credential = bytes(range(100, 132))
    return {
        "keys": [recovery_forms(k) for k in (bytes(32), b"\xff" * 32, key, lcg_bytes(32, 3))],
        "key": key.hex(),
        "salt": salt.hex(),
        "wrapping_key": wrapping.hex(),
        "envelope": envelope,
        "envelope_file": json.dumps(envelope, indent=2),
        "deterministic_keys": {"kek": hkdf(RECOVERY_KEYS_SALT, stretched, RECOVERY_KEK_INFO).hex(),
                               "digest_key": hkdf(RECOVERY_KEYS_SALT, stretched, RECOVERY_DIGEST_KEY_INFO).hex()},
        "credential": b64(credential),
        "credential_record": sealed_record(key_record(KEK, DIGEST_KEY, "portable-recovery").encode(), credential,
                                           USE_RECOVERY_CREDENTIAL, nonce),
    }


# Plaintexts the C++ test makes the same way (tests/crypto/fixture_data.hpp).
def lcg_bytes(length, seed):
    out, x = bytearray(length), seed
    for i in range(length):
        x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        out[i] = x >> 56
    return bytes(out)


def text_bytes(length):
    out, line = bytearray(), 0
    while len(out) < length:
        out += ("line %d of the fixture text\n" % line).encode()
        line += 1
    return bytes(out[:length])


def main():
    passphrase = b"correct horse battery staple"
    salt = bytes.fromhex("00112233445566778899aabbccddeeff")
    passphrase_key = argon2id(passphrase, salt)
    sealing_nonce = bytes.fromhex("0102030405060708090a0b0c")
    file_version = "7d3c1b2a-9e8f-4a5b-8c6d-1e2f3a4b5c6d"

    plaintexts = {
        "empty": (b"", "plain"),
        "text_3000": (text_bytes(3000), "text"),
        "random_1000": (lcg_bytes(1000, 7), "lcg"),
        "random_1MiB_plus_1000": (lcg_bytes(1048576 + 1000, 11), "lcg"),
        "text_1_5MiB": (text_bytes(1572864), "text"),
        # An incompressible chunk in a file that compresses.
        "mixed": (lcg_bytes(1048576, 21) + text_bytes(1049076), "mixed"),
    }
    seals = []
    for name, (data, kind) in plaintexts.items():
        manifest, blobs = seal(WORKSPACE_ID, file_version + "-" + name, data, DEK)
        seals.append({"name": name, "kind": kind, "length": len(data),
                      "seed": {"random_1000": 7, "random_1MiB_plus_1000": 11, "mixed": 21}.get(name, 0),
                      "file_version": file_version + "-" + name, "manifest": manifest, "blobs": blobs})

    odd_version = "v/\"é\n"
    vectors = {
        "kek": KEK.hex(),
        "digest_key": DIGEST_KEY.hex(),
        "dek": DEK.hex(),
        "workspace_id": WORKSPACE_ID,
        "content_id": {"": content_id(b""), "hello world": content_id(b"hello world")},
        "key_check": key_check(KEK),
        "key_record_0600_file": key_record(KEK, DIGEST_KEY, "0600-file"),
        "sealed_record": {
            "base_key": KEK.hex(),
            "use_label": USE_CONFLICT.decode(),
            "cache_key": cache_key(KEK, USE_CONFLICT).hex(),
            "plaintext": "a sealed record vector",
            "text": sealed_record(b"a sealed record vector", KEK, USE_CONFLICT, sealing_nonce),
        },
        "passphrase": {
            "passphrase": passphrase.decode(),
            "salt": salt.hex(),
            "argon2id_key": passphrase_key.hex(),
            "key_file": compact({
                "envelope": sealed_record(key_record(KEK, DIGEST_KEY, "passphrase-argon2id").encode(),
                                          passphrase_key, USE_PASSPHRASE, sealing_nonce),
                "kdf": "argon2id", "salt": b64(salt), "version": 1}),
        },
        "envelope": {
            "manifest_key": derive_key(DEK, MANIFEST_KEY).hex(),
            "extent_key": derive_key(DEK, EXTENT_KEY).hex(),
            "wrap_nonce": wrap_nonce(WORKSPACE_ID, file_version).hex(),
            "file_version": file_version,
            "wrapped_dek": wrap_dek(DEK, KEK, WORKSPACE_ID, file_version),
            "extent_ad": {"file_version": odd_version,
                          "text": extent_ad(WORKSPACE_ID, odd_version, 2, 1048576, 1048592, "none", False).decode()},
            "seals": seals,
        },
        "recovery": recovery_vectors(sealing_nonce),
    }
    json.dump(vectors, sys.stdout, indent=2, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
