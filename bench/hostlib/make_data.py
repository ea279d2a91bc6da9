#!/usr/bin/python3
"""Writes the benchmark inputs: SIZE_MB of mixed text and binary (compresses about as well as
title data does) and SIZE_MB of text lines of varied length. Usage: make_data.py OUT_MIXED
MIXED_MB OUT_LINES LINES_MB"""
import random
import sys


def mixed(path, megabytes):
    rng = random.Random(7)
    words = [bytes(rng.choice(b"etaoinshrdlucmfwyp ") for _ in range(rng.randint(2, 12))) for _ in range(5000)]
    noise = bytes(rng.randrange(256) for _ in range(1 << 16))
    with open(path, "wb") as out:
        left = megabytes << 20
        while left > 0:
            chunk = b" ".join(rng.choice(words) for _ in range(2000))
            chunk += noise[rng.randrange(60000):][:rng.randrange(512, 4096)]
            chunk = chunk[:left]
            out.write(chunk)
            left -= len(chunk)


def lines(path, megabytes):
    rng = random.Random(11)
    samples = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 ,.;") for _ in range(rng.randint(0, 160))) for _ in range(4096)]
    with open(path, "wb") as out:
        left = megabytes << 20
        while left > 0:
            block = b"".join(rng.choice(samples) + (b"\r\n" if rng.random() < 0.5 else b"\n") for _ in range(4096))
            block = block[:left]
            out.write(block)
            left -= len(block)


if __name__ == "__main__":
    mixed(sys.argv[1], int(sys.argv[2]))
    lines(sys.argv[3], int(sys.argv[4]))
