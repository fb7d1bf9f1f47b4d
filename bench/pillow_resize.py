"""Pillow's resizes of a 4096 x 4096 RGBA picture, timed in this process.

The yardstick of bench_image: run with one operation name, prints the best
time of a few runs in seconds (the picture is made before the timing).
"""
import random
import sys
import timeit

from PIL import Image

SIDE = 4096


def picture():
    data = random.Random(1).randbytes(SIDE * SIDE * 4)
    return Image.frombytes("RGBA", (SIDE, SIDE), data)


def mip_chain(img):
    while img.width > 1 or img.height > 1:
        img = img.resize((max(1, img.width // 2), max(1, img.height // 2)), Image.BICUBIC)


OPERATIONS = {
    "halve": lambda img: img.resize((SIDE // 2, SIDE // 2), Image.BICUBIC),
    "area1000": lambda img: img.resize((1000, 1000), Image.BICUBIC),
    "enlarge1.5": lambda img: img.resize((SIDE * 3 // 2, SIDE * 3 // 2), Image.BICUBIC),
    "mipchain": mip_chain,
}

if __name__ == "__main__":
    op = OPERATIONS[sys.argv[1]]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    img = picture()
    print(min(timeit.repeat(lambda: op(img), number=1, repeat=repeat)))
