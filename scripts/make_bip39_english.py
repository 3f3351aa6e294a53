#!/usr/bin/python3
"""Writes src/crypto/recovery/bip39_english.inc from the BIP-39 English word
list that Debian's python3-mnemonic ships, after checking the list against its
published SHA-256. Run once; the output is committed:
    /usr/bin/python3 scripts/make_bip39_english.py > src/crypto/recovery/bip39_english.inc
(apt-get install python3-mnemonic)
"""

import hashlib
import os
import sys

import mnemonic

PUBLISHED_SHA256 = "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda"


def main():
    path = os.path.join(os.path.dirname(mnemonic.__file__), "wordlist", "english.txt")
    with open(path, "rb") as source:
        data = source.read()
    if hashlib.sha256(data).hexdigest() != PUBLISHED_SHA256:
        sys.exit("the installed English word list is not the published one")
    words = data.decode("ascii").split("\n")[:-1]
    assert len(words) == 2048 and words == sorted(words)
    out = sys.stdout
    out.write("// The BIP-39 English word list (2048 words in ascending order), made by\n")
    out.write("// scripts/make_bip39_english.py from python3-mnemonic's copy; SHA-256 of the\n")
    out.write("// list as one word per line: %s.\n" % PUBLISHED_SHA256)
    for start in range(0, len(words), 8):
        out.write(" ".join('"%s",' % word for word in words[start:start + 8]) + "\n")


if __name__ == "__main__":
    main()
