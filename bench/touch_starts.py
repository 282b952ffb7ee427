#!/usr/bin/env python3
"""Counts whole-program starts in which the admin area opens by touch.

Each start runs the terminal with simulated devices on its own X display, holds the clock icon for
6 s and taps the six digits of the admin PIN and the confirm key, once with touch point id 0 for
every contact (as a touch screen sends it) and once with a new id per contact. That is repeated
--starts times with address randomisation as it is and as many times with it off
(`setarch x86_64 -R`), where Qt 6.4's pointer handler fault showed on every start. Prints one line
per combination: "<randomisation> <touch ids>: <opened> of <starts> starts opened the admin area".

Uses the dev build's e2e_touch_tests (scripts/test or `cmake --build --preset dev` makes it).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST = "Touch.TheHoldThenTheSixDigitsOpenTheAdminArea"
# The trace each failing start of the test prints, by touch ids.
MODES = {"id 0": "touch point id 0", "new ids": "a new touch point id per contact"}


def run(binary, starts, aslr_off):
    command = [binary, "--gtest_filter=" + TEST, "--gtest_repeat=%d" % starts]
    if aslr_off:
        command = ["setarch", "x86_64", "-R"] + command
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryFile(mode="w+") as out:
        subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env=env, check=False)
        out.seek(0)
        text = out.read()
    rounds = re.split(r"Repeating all tests \(iteration \d+\)", text)
    rounds = [r for r in rounds if "[ RUN      ] " + TEST in r]
    finished = [r for r in rounds if "[       OK ] " + TEST in r or "[  FAILED  ] " + TEST in r]
    # A start that fails prints its trace with each failure; one that opens the admin area none.
    counts = {mode: sum(1 for r in finished if trace not in r) for mode, trace in MODES.items()}
    return len(finished), counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--starts", type=int, default=20, help="starts per combination (default 20)")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/dev/tests/e2e/e2e_touch_tests"))
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit("no test program at %s: build the dev preset first" % args.binary)
    with ThreadPoolExecutor(max_workers=2) as pool:
        results = {name: pool.submit(run, args.binary, args.starts, off)
                   for name, off in (("randomised", False), ("setarch -R", True))}
    failed = False
    for name, future in results.items():
        rounds, counts = future.result()
        if rounds != args.starts:
            print("%s: only %d of %d rounds ran" % (name, rounds, args.starts))
            failed = True
        for mode, opened in counts.items():
            print("%s, %s: %d of %d starts opened the admin area" % (name, mode, opened, args.starts))
            failed = failed or opened != args.starts
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
