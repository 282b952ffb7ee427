#!/usr/bin/env python3
"""Time from `scripts/run` to the terminal's first line, on a built tree with nothing changed.

Runs the PC trial headless (no display: under Xvfb) from an empty folder, as a newcomer starts it
again, several times; each start is timed from the command to the first line of the terminal's own
log that scripts/run shows, then stopped with a SIGTERM as Ctrl-C would. Reports every start, the
median and the worst.

    bench/run_start_bench.py [--starts N] [--script PATH]

--script runs another copy of scripts/run (an older one, for a before/after figure); it must lie in
a scripts/ folder of a project whose build/release is built. Start once beforehand, so that the
build folder is configured and built.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
XVFB_LINE = "scripts/run: no display here, running under Xvfb on"


def one_start(script, home):
    env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"), "NO_COLOR": "1"}
    started = time.monotonic()
    run = subprocess.Popen([script], cwd=home, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, start_new_session=True)
    first = None
    xvfb_seen = False
    try:
        for line in run.stdout:
            if xvfb_seen:
                first = time.monotonic() - started
                break
            xvfb_seen = line.startswith(XVFB_LINE)
    finally:
        run.send_signal(signal.SIGTERM)
        try:
            run.wait(60)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
    if first is None:
        raise RuntimeError("scripts/run ended before the terminal wrote a line")
    return first


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--script", default=os.path.join(HERE, "..", "scripts", "run"))
    args = parser.parse_args()
    times = []
    with tempfile.TemporaryDirectory() as home:
        for i in range(args.starts):
            times.append(one_start(os.path.abspath(args.script), home))
            print(f"start {i + 1}: {times[-1]:.2f} s to the terminal's first line", flush=True)
            time.sleep(1)
    print(f"median {statistics.median(times):.2f} s, worst {max(times):.2f} s over {len(times)} starts "
          f"(load {os.getloadavg()[0]:.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
