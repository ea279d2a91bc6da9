#!/usr/bin/python3
"""Checks what the host classes write and read against independent implementations: Python's
zlib for StringStream compression and CRC, configparser for DataFile files (both directions),
and the cipher implementations of python3-cryptography for the Encryption class.

Usage: stream_oracles.py NERVAC [EMULATOR]
NERVAC is `nervac` (or `nervac.exe` with EMULATOR, the Wine runner of the build)."""
import configparser
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import urllib.parse
import warnings
import zlib

warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, modes  # noqa: E402

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish, TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish, TripleDES

NERVAC = sys.argv[1]
EMULATOR = sys.argv[2:3]
WINDOWS = bool(EMULATOR)
failures = []


def check(name, got, expected):
    if got != expected:
        failures.append(f"{name}: got {got!r}, expected {expected!r}")


def script_path(path):
    """The path as the script sees it: Wine reaches the Linux root as drive Z:."""
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


def run_script(folder, source, *args):
    script = os.path.join(folder, "case.nvs")
    with open(script, "w", encoding="latin-1") as f:
        f.write(source)
    command = EMULATOR + [NERVAC, "run", script_path(script) if WINDOWS else script]
    command += [script_path(a) if a.startswith("/") else a for a in args]
    done = subprocess.run(command, capture_output=True, timeout=120)
    if done.returncode != 0:
        failures.append(f"script failed: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("latin-1").replace("\r\n", "\n").splitlines()


def sample_bytes(size, seed):
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghij \n") for _ in range(rng.randint(1, 9))) for _ in range(300)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
        if rng.random() < 0.05:
            out += bytes(rng.randrange(256) for _ in range(8))
    return bytes(out[:size])


def zlib_cases(folder):
    data = sample_bytes(300000, 1)
    paths = {n: os.path.join(folder, n) for n in ("data", "data.z9", "out", "out.z", "garbage", "empty.z")}
    with open(paths["data"], "wb") as f:
        f.write(data)
    with open(paths["data.z9"], "wb") as f:
        f.write(zlib.compress(data, 9))
    with open(paths["garbage"], "wb") as f:
        f.write(b"\x78\x9c" + sample_bytes(1000, 2))
    lines = run_script(folder, """
var u = StringStream.readFromFile(args[1]).uncompress(); u.saveToFile(args[2]);
var plain = StringStream.readFromFile(args[0]); plain.compress().saveToFile(args[3]);
new StringStream().compress().saveToFile(args[5]);
var garbage = StringStream.readFromFile(args[4]).uncompress();
print(u.crc, plain.crc, garbage === null);
""", paths["data"], paths["data.z9"], paths["out"], paths["out.z"], paths["garbage"], paths["empty.z"])
    with open(paths["out"], "rb") as f:
        check("uncompress of a zlib stream Python wrote", f.read(), data)
    with open(paths["out.z"], "rb") as f:
        packed = f.read()
    check("compress gives the bytes of zlib level 6", packed, zlib.compress(data, 6))
    check("Python inflates compress's output", zlib.decompress(packed), data)
    with open(paths["empty.z"], "rb") as f:
        check("compress of nothing", f.read(), zlib.compress(b"", 6))
    crc = zlib.crc32(data)
    check("crc and garbage", lines, [f"{crc} {crc} true"])


def data_file_cases(folder):
    saved = os.path.join(folder, "saved.ini")
    run_script(folder, """
var config = new Object(); config.title = 'Caf\\u00e9 = "50%" ; [x]'; config.count = -12; config.ratio = 0.125;
config.on = false; config.sizes = [640, 480]; config.empty = ''; config.nested = new Object(); config.nested.deep = [['a']];
DataFile.save(args[0], 'config');
""", saved)
    ini = configparser.ConfigParser(interpolation=None, strict=True)
    ini.optionxform = str
    with open(saved, encoding="latin-1") as f:
        ini.read_file(f)
    expected_sections = ["config", "config.title", "config.count", "config.ratio", "config.on", "config.sizes",
                         "config.sizes.0", "config.sizes.1", "config.empty", "config.nested", "config.nested.deep",
                         "config.nested.deep.0", "config.nested.deep.0.0"]
    check("DataFile sections, parents first", ini.sections(), expected_sections)
    check("string section", dict(ini["config.title"]),
          {"type": "string", "value": urllib.parse.quote('Café = "50%" ; [x]', safe=";/?:@&=+$,-_.!~*'()#")})
    check("integer, float and boolean", [dict(ini[s]) for s in ("config.count", "config.ratio", "config.on")],
          [{"type": "integer", "value": "-12"}, {"type": "float", "value": "0.125"}, {"type": "boolean", "value": "false"}])
    check("containers have no value", [dict(ini[s]) for s in ("config", "config.sizes")],
          [{"type": "object"}, {"type": "array"}])
    check("empty string", dict(ini["config.empty"]), {"type": "string", "value": ""})

    written = os.path.join(folder, "written.ini")
    other = configparser.ConfigParser(interpolation=None)
    other.optionxform = str
    other["prefs"] = {"type": "object"}
    other["prefs.name"] = {"type": "string", "value": urllib.parse.quote("Zo\xeb & co", safe="&")}
    other["prefs.level"] = {"type": "integer", "value": "9007199254740993"}
    other["prefs.list"] = {"type": "array"}
    other["prefs.list.0"] = {"type": "float", "value": "2.5"}
    other["prefs.list.1"] = {"type": "boolean", "value": "True"}
    with open(written, "w", encoding="latin-1") as f:
        other.write(f)
    lines = run_script(folder, """
var loaded = DataFile.load(args[0]);
print(loaded, prefs.name == 'Zo\\u00eb & co', prefs.level, prefs.list.length, prefs.list[0], prefs.list[1]);
""", written)
    check("DataFile.load of a file configparser wrote", lines, ["true true 9007199254740993 2 2.5 true"])


# The constant built into the Blowfish key derivation.
BUILT_IN_KEY = bytes.fromhex("5A3C960FE1274BD8718E05B36DC219F43AA7582E9B64C01F")


def fold8(password):
    out = bytearray(8)
    for i, c in enumerate(password):
        if i % 16 < 8:
            out[i % 8] ^= (c << 1) & 0xFF
        else:
            out[7 - i % 8] ^= int(f"{c:08b}"[::-1], 2)
    return bytes(out)


def odd_parity(key):
    return bytes((b & 0xFE) | (bin(b & 0xFE).count("1") % 2 == 0) for b in key)


def ecb(algorithm, key, data, decrypt=False):
    cipher = Cipher(algorithm(key), modes.ECB())
    worker = cipher.decryptor() if decrypt else cipher.encryptor()
    return worker.update(data) + worker.finalize()


def pad(data):
    return data + b"\0" * (-len(data) % 8)


def swap_words(data):
    """Blocks as two little-endian words, as the class reads them, for a big-endian cipher."""
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def des_encode(password, text):
    key = odd_parity(hashlib.md5(password).digest() + fold8(password))
    return ecb(TripleDES, key, pad(text))


def blowfish_encode(password, text):
    md5 = hashlib.md5(password).digest()
    hidden = ecb(TripleDES, odd_parity(BUILT_IN_KEY), md5)
    key = hashlib.md5(fold8(password)).digest() + md5 + hidden + fold8(password)
    return swap_words(ecb(Blowfish, key, swap_words(pad(text))))


def encryption_cases(folder):
    import base64
    cases = [(b"secret", b"Hello"), (b"", b"exactly8"), (b"a much longer pass phrase of 40 bytes!!!", b"nine char"),
             (b"\xe9t\xe9", b"Caf\xe9 au lait, avec un texte qui d\xe9passe plusieurs blocs")]
    source = "".join(
        f"print(Encryption.desEncode('{p.decode('latin-1')}', '{t.decode('latin-1')}'));\n"
        f"print(Encryption.blowfishEncode('{p.decode('latin-1')}', '{t.decode('latin-1')}'));\n"
        for p, t in cases)
    lines = run_script(folder, source)
    expected = []
    for p, t in cases:
        expected.append(base64.b64encode(des_encode(p, t)).decode())
        expected.append(base64.b64encode(blowfish_encode(p, t)).decode())
    check("Encryption against an independent Triple-DES and Blowfish", lines, expected)
    decode = "".join(f"print(Encryption.desDecode('pw', '{base64.b64encode(des_encode(b'pw', t)).decode()}') == "
                     f"'{t.decode('latin-1')}');\n" for _, t in cases)
    check("desDecode of cipher text made elsewhere", run_script(folder, decode), ["true"] * len(cases))


def main():
    with tempfile.TemporaryDirectory() as folder:
        zlib_cases(folder)
        data_file_cases(folder)
        encryption_cases(folder)
    for failure in failures:
        print("FAIL", failure)
    print("oracle checks:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
