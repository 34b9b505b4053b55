#!/usr/bin/env python3
"""Previews of a 24 MP JPEG and a 4000x4000 PNG against `vipsthumbnail -s 1280` writing PNG.

Each tool runs `--rounds` times as its own process under /usr/bin/time; the best wall time and
the peak RSS of each are printed, with the ratio ours / vips. The pictures are made once with
vips (noise over a gradient, so that neither codec meets an easy picture).

    bench/preview/run.py [--build build] [--rounds 5] [--work /tmp/sorvane-preview-bench]
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys


def run(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "TIME %e %M"] + cmd, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {out.stderr}")
    m = re.search(r"TIME ([0-9.]+) (\d+)", out.stderr)
    return float(m.group(1)), int(m.group(2))


def best(cmd, rounds):
    runs = [run(cmd) for _ in range(rounds)]
    return min(t for t, _ in runs), max(k for _, k in runs)


def picture(work, name, width, height):
    path = work / name
    if path.exists():
        return path
    noise, grad, image = work / "noise.v", work / "grad.v", work / "image.v"
    subprocess.run(["vips", "gaussnoise", str(noise), str(width), str(height), "--sigma", "40"], check=True)
    subprocess.run(["vips", "xyz", str(grad), str(width), str(height)], check=True)
    subprocess.run(["vips", "bandjoin", f"{noise} {grad}", str(image)], check=True)
    subprocess.run(["vips", "cast", str(image), str(work / "cast.v"), "uchar"], check=True)
    subprocess.run(["vips", "extract_band", str(work / "cast.v"), str(work / "rgb.v"), "0", "--n", "3"], check=True)
    subprocess.run(["vips", "copy", str(work / "rgb.v"), str(path)], check=True)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--work", default="/tmp/sorvane-preview-bench")
    a = ap.parse_args()
    work = pathlib.Path(a.work)
    work.mkdir(parents=True, exist_ok=True)
    ours = str(pathlib.Path(a.build) / "bin" / "preview_bench")
    print(f"load average {os.getloadavg()}")
    for name, w, h in (("photo-24mp.jpg", 6000, 4000), ("square-4000.png", 4000, 4000)):
        path = picture(work, name, w, h)
        mine = best([ours, str(path), "1280"], a.rounds)
        vips = best(["vipsthumbnail", "-s", "1280", "-o", str(work / "vips-out.png"), str(path)], a.rounds)
        print(f"{name}: ours {mine[0] * 1000:.0f} ms {mine[1] / 1024:.0f} MiB; vipsthumbnail {vips[0] * 1000:.0f} ms "
              f"{vips[1] / 1024:.0f} MiB; time ratio {mine[0] / vips[0]:.2f}, memory ratio {mine[1] / vips[1]:.2f}")
    print(f"load average {os.getloadavg()}")


if __name__ == "__main__":
    main()
