#!/usr/bin/env python3
"""check_compile.py BUILD OUTDIR NAME: digests of the compiler's results over many scripts.

Gathers every .brnScript of tests/, bench/scripts and examples/, the 5,000- and 50,000-line
scripts of gen_compile.py and damaged copies of all of them (cut at a random point, bytes
changed, lines swapped, dropped or doubled; a fixed seed makes the same copies every time),
runs BUILD/bench/brnCompileDigest over them and writes OUTDIR/NAME.txt. Compare the files of
two versions of the compiler with diff: equal lines mean equal bytes, debug data and messages.
DAMAGED (default 1200) sets the number of damaged copies; PREPROCESS=1 compiles through the
preprocessor (its line map places the debug positions).
"""
import os
import random
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOISE = b"'{}()*;:=.,[]#$^@<>+-/ \n\tabzAZ_09\x00\xff\xc3"


def sources():
    found = []
    for top in ("tests", "bench/scripts", "examples"):
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            found += [os.path.join(folder, n) for n in sorted(names) if n.endswith(".brnScript")]
    return sorted(found)


def damage(data, rng):
    how = rng.randrange(6)
    if how == 0 or len(data) < 2:  # cut
        return data[: rng.randrange(len(data) + 1)]
    if how == 1:  # bytes changed
        out = bytearray(data)
        for _ in range(rng.randrange(1, 4)):
            out[rng.randrange(len(out))] = rng.choice(NOISE)
        return bytes(out)
    lines = data.split(b"\n")
    i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
    if how == 2:
        lines[i], lines[j] = lines[j], lines[i]
    elif how == 3:
        del lines[i]
    elif how == 4:
        lines.insert(i, lines[j])
    else:  # a line cut short
        lines[i] = lines[i][: rng.randrange(len(lines[i]) + 1)]
    return b"\n".join(lines)


def main():
    build, out, name = sys.argv[1], sys.argv[2], sys.argv[3]
    count = int(os.environ.get("DAMAGED", "1200"))
    os.makedirs(out, exist_ok=True)
    gen = os.path.join(ROOT, "bench", "gen_compile.py")
    for lines in (5000, 50000):
        subprocess.run([sys.executable, gen, str(lines), os.path.join(out, "c%d" % lines)], check=True)
    inputs = sources() + [os.path.join(out, "c5000.brnScript"), os.path.join(out, "c50000.brnScript")]
    rng = random.Random(20261216)
    damaged_dir = os.path.join(out, "damaged")
    os.makedirs(damaged_dir, exist_ok=True)
    for k in range(count):
        # The large scripts are slow to compile, so they are damaged less often.
        pick = rng.random()
        if pick < 0.01:
            src = inputs[-1]
        elif pick < 0.1:
            src = inputs[-2]
        else:
            src = rng.choice(inputs[:-2])
        with open(src, "rb") as f:
            data = damage(f.read(), rng)
        path = os.path.join(damaged_dir, "d%04d.brnScript" % k)
        with open(path, "wb") as f:
            f.write(data)
        inputs.append(path)
    tool = os.path.join(build, "bench", "brnCompileDigest")
    with open(os.path.join(out, name + ".txt"), "w") as f:
        flags = ["-p"] if os.environ.get("PREPROCESS") == "1" else []
        result = subprocess.run([tool] + flags + ["-"], input="\n".join(inputs), stdout=f, text=True)
    print("%d inputs, exit status %d" % (len(inputs), result.returncode))


if __name__ == "__main__":
    main()
