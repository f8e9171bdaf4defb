#!/usr/bin/env python3
"""Start-up of short ostracli commands against `ip -json link show`.

Two modes:

    bench/startup.py [--build build] [--runs 100]
        CPU time (user + system, from wait4) of each short command and of the
        peer, run alternately in the same run: medians and their ratios, and
        the peak RSS of `network nic list` (GNU time, which forks less than
        this script does).

    bench/startup.py --build build --check bench/startup-baseline.json
        Whole-process instruction counts under callgrind, which the machine's
        load does not move, checked against the baseline file: a command that
        takes more than 10% over its baseline fails the check (exit status 1).
        --update writes the counts measured into the file instead. Exit
        status 77 (skipped) when valgrind is not installed.

Each command runs on a demo host made for the run in a temporary directory;
`dns server add` is the durable commit (its fsync included), measured on a
fresh copy of the host each time.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

# The commands measured: name, ostracli arguments, whether it changes the
# host (run on a fresh copy of it).
COMMANDS = [
    ("--version", ["--version"], False),
    ("--help", ["--help"], False),
    ("network nic get --help", ["network", "nic", "get", "--help"], False),
    ("network nic list", ["network", "nic", "list"], False),
    ("network ip dns server add", ["network", "ip", "dns", "server", "add", "-s", "10.20.9.9"],
     True),
]
PEER = ["ip", "-json", "link", "show"]
TOLERANCE = 0.10  # a count more than 10% over its baseline fails the check


def instructions(argv, env, workdir):
    """The instructions the whole process ran, as callgrind counts them."""
    out = os.path.join(workdir, "callgrind.out")
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv,
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         check=False)
    if run.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} ended with status {run.returncode}:\n{run.stderr}")
    with open(out) as data:
        for line in data:
            match = re.match(r"(?:summary|totals): (\d+)", line)
            if match:
                return int(match.group(1))
    raise RuntimeError(f"callgrind wrote no total for {' '.join(argv)}")


def cpu_time(argv, env):
    """User + system time of one run of argv, in milliseconds."""
    pid = os.fork()
    if pid == 0:
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.dup2(devnull, 2)
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(argv)} failed")
    return (usage.ru_utime + usage.ru_stime) * 1000.0


def peak_rss_kib(argv, env):
    """Peak resident memory of argv, by GNU time; None without it."""
    if not os.path.exists("/usr/bin/time"):
        return None
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(run.stderr.strip().splitlines()[-1])


class Hosts:
    """A demo host, and fresh copies of it for commands that change it."""

    def __init__(self, ostrahost, workdir):
        self.workdir = workdir
        self.pristine = os.path.join(workdir, "pristine.db")
        subprocess.run([ostrahost, "init", self.pristine, "--profile", "demo"], check=True,
                       stdout=subprocess.DEVNULL)
        self.shared = os.path.join(workdir, "host.db")
        shutil.copyfile(self.pristine, self.shared)

    def env_for(self, changes):
        path = self.shared
        if changes:
            path = os.path.join(self.workdir, "changed.db")
            shutil.copyfile(self.pristine, path)
        return dict(os.environ, OSTRACLI_HOST=path)


def check(args, ostracli, hosts, workdir):
    if not shutil.which("valgrind"):
        print("skipped: valgrind is not installed")
        return 77
    counts = {}
    for name, words, changes in COMMANDS:
        counts[name] = instructions([ostracli] + words, hosts.env_for(changes), workdir)
    if args.update:
        with open(args.check, "w") as baseline:
            json.dump(counts, baseline, indent=2)
            baseline.write("\n")
        print(f"wrote {args.check}")
        return 0
    with open(args.check) as baseline:
        expected = json.load(baseline)
    failed = 0
    print(f"{'command':32} {'instructions':>13} {'baseline':>13} {'change':>8}")
    for name, count in counts.items():
        base = expected.get(name)
        if base is None:
            print(f"{name:32} {count:13,} {'-':>13}  no baseline")
            failed += 1
            continue
        change = count / base - 1
        verdict = "" if change <= TOLERANCE else "  REGRESSED (over 10%)"
        failed += 1 if verdict else 0
        print(f"{name:32} {count:13,} {base:13,} {change:+8.1%}{verdict}")
    print(f"{len(counts) - failed} passed, {failed} failed")
    return 1 if failed else 0


def side_by_side(args, ostracli, hosts):
    ip = shutil.which("ip")
    if not ip:
        sys.exit("the peer `ip` (iproute2) is not installed")
    peer = [ip] + PEER[1:]
    env = hosts.env_for(False)
    cpu = {name: [] for name, _, _ in COMMANDS}
    cpu["ip -json link show"] = []
    for _ in range(args.runs):
        for name, words, changes in COMMANDS:
            cpu[name].append(cpu_time([ostracli] + words, hosts.env_for(changes)))
            cpu["ip -json link show"].append(cpu_time(peer, env))
    theirs = statistics.median(cpu.pop("ip -json link show"))
    print(f"{'command':32} {'CPU ms':>8} {'ratio to ip':>12}")
    print(f"{'ip -json link show':32} {theirs:8.3f} {1.0:12.2f}")
    for name, times in cpu.items():
        ours = statistics.median(times)
        print(f"{name:32} {ours:8.3f} {ours / theirs:12.2f}")
    rss = peak_rss_kib([ostracli, "network", "nic", "list"], env)
    if rss is not None:
        print(f"peak RSS of network nic list: {rss / 1024:.1f} MiB")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--check", metavar="BASELINE")
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()
    if args.update and not args.check:
        parser.error("--update writes the baseline file that --check names")
    ostracli = os.path.abspath(os.path.join(args.build, "bin", "ostracli"))
    ostrahost = os.path.abspath(os.path.join(args.build, "bin", "ostrahost"))
    with tempfile.TemporaryDirectory() as workdir:
        hosts = Hosts(ostrahost, workdir)
        if args.check:
            return check(args, ostracli, hosts, workdir)
        return side_by_side(args, ostracli, hosts)


if __name__ == "__main__":
    sys.exit(main())
