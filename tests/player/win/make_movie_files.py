"""Movie files the basic title inspects: a plain movie, a compressed one, and a projector
executable with the plain movie appended (then a marker word and the movie's length)."""
import shutil
import struct
import sys

plain, compressed, out_dir = sys.argv[1:4]
shutil.copyfile(plain, f"{out_dir}/plain.swf")
shutil.copyfile(compressed, f"{out_dir}/packed.swf")
movie = open(plain, "rb").read()
stub = b"MZ" + bytes(510)  # stands for the projector program the movie was appended to
with open(f"{out_dir}/appended.exe", "wb") as f:
    f.write(stub + movie + struct.pack("<II", 0xFA123456, len(movie)))
