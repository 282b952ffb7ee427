#!/usr/bin/env python3
"""Start-up, idle CPU and memory of the whole terminal program.

Starts the program (built with the simulated board: card reader model, fake GPIO, a PWM tree made
here) offscreen against tools/dev-server and the simulated fingerprint sensor, and reports:
  - time from exec to the ready line, over several starts (median and worst),
  - CPU use over an idle period after start-up, in percent of one core,
  - peak and steady resident memory.

    bench/startup_bench.py [BUILD_DIR] [--starts N] [--idle SECONDS] [--taps N]

--taps N appends N touch taps (the PIN tile and the PIN entry's cancel in turn, as scripts/sim
taps) and N card place/remove pairs to the simulated board's control files before the idle period,
so that the idle figure includes following control files with a history; the CPU of the two threads
that follow them (card-control, and touch-control with --taps) is reported on its own as well.

BUILD_DIR defaults to build/release and must hold the test programs
(cmake --preset release -DTERMINAL_BUILD_TESTS=ON && cmake --build --preset release).
Goals: ready within 1 s, idle at most 2 % of one core, resident memory at most 120 MB.
"""
import argparse
import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

READY = "\u2705 Time Terminal ready!"
CONFIG = """[terminal]
id = "terminal-01"
name = "Bench"
company = "Beispiel GmbH"
identifier_salt = "bench-salt-0123456789-0123456789-ab"

[api]
base_url = "{base_url}"
api_key = "dev-key"

[hardware]
fingerprint_uart = "{sensor}"

[auth]

[ui]
"""


def make_board(root):
    """The PWM controller of a Raspberry Pi 4 with channel 0 exported, as the program expects."""
    chip = os.path.join(root, "class/pwm/pwmchip0")
    os.makedirs(os.path.join(chip, "pwm0"))
    os.makedirs(os.path.join(root, "devices/fe20c000.pwm"))
    os.makedirs(os.path.join(root, "proc"))
    os.symlink(os.path.join(root, "devices/fe20c000.pwm"), os.path.join(chip, "device"))
    for name in ("export", "unexport"):
        open(os.path.join(chip, name), "w").close()
    for name in ("period", "duty_cycle", "polarity", "enable"):
        with open(os.path.join(chip, "pwm0", name), "w") as f:
            f.write("0")
    with open(os.path.join(root, "proc/model"), "w") as f:
        f.write("Raspberry Pi 4 Model B Rev 1.4\0")
    with open(os.path.join(root, "proc/cpuinfo"), "w") as f:
        f.write("processor\t: 0\n")


def first_line(process, timeout):
    deadline = time.monotonic() + timeout
    line = process.stdout.readline()
    if not line or time.monotonic() > deadline:
        raise RuntimeError("no output from " + " ".join(process.args))
    return line.strip()


def stub_bin(directory):
    os.makedirs(directory)
    for name, output in (("hostname", "192.168.1.50"), ("iwgetid", "BenchNet"), ("curl", "203.0.113.7")):
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho '%s'\n" % output)
        os.chmod(path, 0o755)
    for name in ("nmcli", "apt-get", "systemctl", "ssh", "ssh-keygen"):
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(path, 0o755)


def play_taps(work, taps):
    """Appends the taps one a line, as scripts/sim does, and gives the board time to play them."""
    for i in range(taps):
        with open(os.path.join(work, "touches"), "a") as f:
            f.write("tap %s\n" % ("idle_pin_tile" if i % 2 == 0 else "pin_cancel_button"))
        with open(os.path.join(work, "cards"), "a") as f:
            f.write("place 0A0B0C0D\nremove\n")
    # A tap takes about 0.25 s: press, release, a pause for the screen, the next look at the file.
    time.sleep(taps * 0.3 + 3)


def log_time(line):
    stamp = line.split(" ", 1)[0]
    return datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc).timestamp()


class Terminal:
    def __init__(self, program, env, cwd):
        self.started = time.time()
        self.process = subprocess.Popen([program], env=env, cwd=cwd, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, encoding="utf-8", errors="replace")

    def wait_ready(self, timeout=30):
        deadline = time.monotonic() + timeout
        for line in self.process.stdout:
            if READY in line:
                return log_time(line) - self.started
            if time.monotonic() > deadline:
                break
        raise RuntimeError("the terminal did not become ready")

    def status(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            return {k: v.strip() for k, v in (l.split(":", 1) for l in f if ":" in l)}

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def thread_cpu_seconds(self):
        """CPU time of each named thread, from the scheduler's nanosecond count."""
        times = {}
        task_dir = "/proc/%d/task" % self.process.pid
        for tid in os.listdir(task_dir):
            try:
                with open(os.path.join(task_dir, tid, "comm")) as f:
                    name = f.read().strip()
                with open(os.path.join(task_dir, tid, "schedstat")) as f:
                    times[name] = times.get(name, 0) + int(f.read().split()[0]) / 1e9
            except FileNotFoundError:  # the thread ended meanwhile
                pass
        return times

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default="build/release")
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--taps", type=int, default=0)
    args = parser.parse_args()

    build = os.path.abspath(args.build_dir)
    program = os.path.join(build, "tests/support/simulated_devices/terminal-simulated-devices")
    server_program = os.path.join(build, "tools/dev-server/dev-server")
    sensor_program = os.path.join(build, "tools/r503/r503-sim")
    for path in (program, server_program, sensor_program):
        if not os.access(path, os.X_OK):
            sys.exit("missing %s: build with cmake --preset release -DTERMINAL_BUILD_TESTS=ON && "
                     "cmake --build --preset release" % path)

    work = tempfile.mkdtemp(prefix="startup-bench-")
    helpers = []
    try:
        server = subprocess.Popen([server_program, "0"], stdout=subprocess.PIPE, text=True)
        helpers.append(server)
        base_url = first_line(server, 10).rsplit(" ", 1)[1]
        sensor = subprocess.Popen([sensor_program, "--template", "1=5"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        helpers.append(sensor)
        sensor_path = first_line(sensor, 10)

        board = os.path.join(work, "board")
        make_board(board)
        run_dir = os.path.join(work, "run")
        os.makedirs(run_dir)
        with open(os.path.join(run_dir, "config.toml"), "w") as f:
            f.write(CONFIG.format(base_url=base_url, sensor=sensor_path))
        open(os.path.join(work, "cards"), "w").close()
        open(os.path.join(work, "touches"), "w").close()
        stub_bin(os.path.join(work, "bin"))
        os.makedirs(os.path.join(work, "runtime"), mode=0o700)
        env = {
            "HOME": os.path.join(work, "home"),
            "XDG_CONFIG_HOME": os.path.join(work, "config"),
            "XDG_DATA_HOME": os.path.join(work, "data"),
            "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
            "PATH": os.path.join(work, "bin"),
            "NO_COLOR": "1",
            "QT_QPA_PLATFORM": "offscreen",
            "SIM_HARDWARE_ROOT": board,
            "SIM_NFC_CONTROL": os.path.join(work, "cards"),
        }
        if args.taps > 0:
            env["SIM_UI_CONTROL"] = os.path.join(work, "touches")

        ready = []
        for _ in range(args.starts):
            terminal = Terminal(program, env, run_dir)
            try:
                ready.append(terminal.wait_ready())
            finally:
                terminal.stop()

        terminal = Terminal(program, env, run_dir)
        try:
            terminal.wait_ready()
            # Drain the log in the background so the program never blocks on a full pipe.
            drain = subprocess.Popen(["cat"], stdin=terminal.process.stdout, stdout=subprocess.DEVNULL)
            helpers.append(drain)
            if args.taps > 0:
                play_taps(work, args.taps)
            time.sleep(2)
            cpu_before, wall_before = terminal.cpu_seconds(), time.monotonic()
            threads_before = terminal.thread_cpu_seconds()
            time.sleep(args.idle)
            wall = time.monotonic() - wall_before
            cpu = (terminal.cpu_seconds() - cpu_before) / wall * 100
            threads_after = terminal.thread_cpu_seconds()
            followers = ["%s %.3f %%" % (name, (threads_after[name] - threads_before.get(name, 0)) / wall * 100)
                         for name in ("card-control", "touch-control") if name in threads_after]
            status = terminal.status()
        finally:
            terminal.stop()

        print("exec to ready: median %.0f ms, worst %.0f ms over %d starts (goal: 1000 ms)" %
              (statistics.median(ready) * 1000, max(ready) * 1000, len(ready)))
        print("idle CPU over %.0f s%s: %.2f %% of one core (goal: 2 %%)" %
              (args.idle, " after %d taps" % args.taps if args.taps else "", cpu))
        print("of it following the control files: " + ", ".join(followers))
        print("resident memory: peak %s, steady %s (goal: 120 MB)" % (status["VmHWM"], status["VmRSS"]))
    finally:
        for helper in helpers:
            helper.terminate()
            helper.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
