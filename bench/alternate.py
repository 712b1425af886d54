#!/usr/bin/env python3
"""Times commands in turn, round after round, and prints each one's median: on a shared machine
whose speed drifts, every command meets the drift alike, which blocks of runs (hyperfine's) do not.

    python3 bench/alternate.py ROUNDS NAME=COMMAND [NAME=COMMAND ...]
    python3 bench/alternate.py 10 "before=build/old/kestrova analyze /work/repos/rails -q --output json" \\
                                  "now=build/release/kestrova analyze /work/repos/rails -q --output json"

A command is split at spaces (no shell); its output is discarded, and a failing command stops it.
"""
import statistics
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit() or any("=" not in a for a in sys.argv[2:]):
        sys.exit(__doc__)
    rounds = int(sys.argv[1])
    commands = dict(a.split("=", 1) for a in sys.argv[2:])
    times = {name: [] for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            start = time.monotonic()
            subprocess.run(command.split(), stdout=subprocess.DEVNULL, check=True)
            times[name].append(time.monotonic() - start)
    for name, t in times.items():
        print("%-10s median %.3f s  min %.3f  max %.3f  (%d rounds)" % (name, statistics.median(t), min(t), max(t), rounds))


if __name__ == "__main__":
    main()
