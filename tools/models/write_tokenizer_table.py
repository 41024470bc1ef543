#!/usr/bin/env python3
"""Writes the search model's tokenizer table ("QXSIGTOK", format 1) from a tokenizer.json.

The input is a byte-pair tokenizer in the common JSON layout: model.vocab (text to id),
model.merges ("left right" strings or [left, right] pairs, in rank order) and added_tokens
(id and content). Byte tokens are the vocabulary entries "<0xAB>". The tokenizer digest in the
header is the SHA-256 of the input file; the program prints it, and the build that ships the
table must be configured with it (OVELMERE_SEARCH_TOKENIZER_SHA256).

    write_tokenizer_table.py tokenizer.json SigLIP2Tokenizer.bin [--pad <pad>] [--eos <eos>] [--unk <unk>]
"""

import argparse
import hashlib
import json
import struct
import sys

HEADER_LENGTH = 512
SECTION_COUNT = 11


def u32s(values, signed=False):
    return struct.pack("<%d%s" % (len(values), "i" if signed else "I"), *values)


def build_sections(tokenizer, pad, eos, unk):
    model = tokenizer.get("model", {})
    vocab = dict(model.get("vocab", {}))
    added = [(int(token["id"]), token["content"]) for token in tokenizer.get("added_tokens", [])]
    for token_id, content in added:
        vocab.setdefault(content, token_id)
    if not vocab:
        raise ValueError("the tokenizer has no vocabulary")
    size = max(vocab.values()) + 1
    texts = [""] * size
    for text, token_id in vocab.items():
        texts[token_id] = text

    def special(name):
        if name not in vocab:
            raise ValueError("the tokenizer has no token %r" % name)
        return vocab[name]

    byte_fallback = [vocab.get("<0x%02X>" % b, -1) for b in range(256)]
    singles = sorted((ord(text), token_id) for text, token_id in vocab.items() if len(text) == 1)

    merges = []
    for rule in model.get("merges", []):
        left, right = rule.split(" ", 1) if isinstance(rule, str) else rule
        if left in vocab and right in vocab and left + right in vocab:
            merges.append((vocab[left], vocab[right], len(merges), vocab[left + right]))
    merges.sort()
    pairs = [(left, right) for left, right, _, _ in merges]
    if len(set(pairs)) != len(pairs):
        raise ValueError("the tokenizer repeats a merge")
    offsets = [0] * (size + 1)
    for left, _, _, _ in merges:
        offsets[left + 1] += 1
    for i in range(size):
        offsets[i + 1] += offsets[i]

    added_records, added_scalars = [], []
    for token_id, content in added:
        added_records += [token_id, len(added_scalars), len(content)]
        added_scalars += [ord(c) for c in content]

    encoded_texts = [text.encode("utf-8") for text in texts]
    text_offsets = [0]
    for text in encoded_texts:
        text_offsets.append(text_offsets[-1] + len(text))

    sections = [
        u32s(byte_fallback, signed=True),
        u32s([scalar for scalar, _ in singles]),
        u32s([token_id for _, token_id in singles], signed=True),
        u32s(offsets),
        u32s([right for _, right, _, _ in merges]),
        u32s([rank for _, _, rank, _ in merges]),
        u32s([new for _, _, _, new in merges]),
        u32s(added_records),
        u32s(added_scalars),
        u32s(text_offsets),
        b"".join(encoded_texts),
    ]
    counts = dict(size=size, merges=len(merges), singles=len(singles), added=len(added),
                  added_scalars=len(added_scalars), text_bytes=text_offsets[-1],
                  pad=special(pad), eos=special(eos), unk=special(unk))
    return sections, counts


def table_bytes(source, tokenizer, pad="<pad>", eos="<eos>", unk="<unk>"):
    sections, counts = build_sections(tokenizer, pad, eos, unk)
    payload = b""
    entries = []
    for section in sections:
        entries.append((HEADER_LENGTH + len(payload), len(section)))
        payload += section
        payload += b"\0" * (-len(payload) % 4)
    header = bytearray(HEADER_LENGTH)
    header[0:8] = b"QXSIGTOK"
    struct.pack_into("<II", header, 8, 1, HEADER_LENGTH)
    header[16:48] = hashlib.sha256(source).digest()
    header[48:80] = hashlib.sha256(payload).digest()
    struct.pack_into("<6I3i", header, 80, counts["size"], counts["merges"], counts["singles"], counts["added"],
                     counts["added_scalars"], counts["text_bytes"], counts["pad"], counts["eos"], counts["unk"])
    struct.pack_into("<4I", header, 116, 0, 0x20, 0x2581, 3)
    struct.pack_into("<I", header, 132, SECTION_COUNT)
    for index, (offset, length) in enumerate(entries):
        struct.pack_into("<QQ", header, 136 + index * 16, offset, length)
    return bytes(header) + payload


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--pad", default="<pad>")
    parser.add_argument("--eos", default="<eos>")
    parser.add_argument("--unk", default="<unk>")
    args = parser.parse_args(argv)
    with open(args.input, "rb") as handle:
        source = handle.read()
    try:
        table = table_bytes(source, json.loads(source), args.pad, args.eos, args.unk)
    except (ValueError, KeyError, TypeError) as error:
        print("write_tokenizer_table: %s" % error, file=sys.stderr)
        return 1
    with open(args.output, "wb") as handle:
        handle.write(table)
    print("tokenizer digest: %s" % hashlib.sha256(source).hexdigest())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
