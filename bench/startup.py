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
        status 77 (skipped) when valgrind is not installed. The same runs count
        the 64 KiB windows of ostracli's and the plug-in's code that each
        command runs (their resident code); more than 10% (and at least two)
        over the baseline fails too.

    bench/startup.py --build build --order cmake/startup-order.txt
        Writes the functions of ostracli and the plug-in that the commands
        run, by the instructions they take, for cmake/StartupOrder.cmake to
        place together.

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
SYMBOL = re.compile(r"[A-Za-z_][A-Za-z0-9_.$]*(?:'\d+)?$")  # a function's name in callgrind
WINDOWS = "64 KiB windows of code"  # the baseline's key of the windows per command


PLACED = ("ostracli", "network.so")  # the files whose code is placed and counted


class Profile:
    """One run of a command under callgrind.

    total: the instructions of the whole process; windows: how many 64 KiB
    windows of the code of PLACED it ran (the kernel maps a file's pages in
    such windows, so they are its resident code; valgrind loads every file at
    the same address each run, so the count is stable); costs: the
    instructions of each function of PLACED, by its symbol name.
    """

    def __init__(self, argv, env, workdir):
        out = os.path.join(workdir, "callgrind.out")
        run = subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes", "--demangle=no",
                              "--callgrind-out-file=" + out] + argv,
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True, check=False)
        if run.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} ended with status {run.returncode}:\n{run.stderr}")
        self.total = None
        self.costs = {}
        windows = set()
        # Callgrind's format names a file or function once, "(id) name", and
        # by "(id)" after that; a cost line starts with its positions (the
        # address, then the line), each absolute, relative to the one before
        # ("+N", "-N") or the same ("*"); cost lines follow the fn= they
        # belong to, and the line after a calls= line is the cost of that
        # call, not of fn itself.
        names = {"ob": {}, "fn": {}}
        current = {"ob": None, "fn": None}
        positions = 1
        last = [0]
        after_call = False
        with open(out) as data:
            for line in data:
                if line.startswith("positions:"):
                    positions = len(line.split()) - 1
                    last = [0] * positions
                    continue
                match = re.match(r"(?:summary|totals): (\d+)", line)
                if match:
                    self.total = int(match.group(1))
                    continue
                match = re.match(r"(c?)(ob|fn)=\((\d+)\)(?: (.*))?", line)
                if match:
                    called, kind, ident, name = match.groups()
                    if name:
                        names[kind][ident] = name.strip()
                    if not called:
                        current[kind] = names[kind].get(ident)
                    continue
                if line.startswith("calls="):
                    after_call = True
                    continue
                fields = line.split()
                if len(fields) <= positions or not re.match(r"[0-9+*-]", fields[0]):
                    continue
                for i in range(positions):
                    field = fields[i]
                    if field == "*":
                        continue
                    if field[0] in "+-":
                        last[i] += int(field)
                    else:
                        last[i] = int(field, 0)
                ob, fn = current["ob"], current["fn"]
                # Valgrind names no file for code outside the sections it knows
                # as text, such as the start-up functions placed together
                # (cmake/StartupOrder.cmake), though it knows their symbols.
                placed = ob is not None and (os.path.basename(ob) in PLACED or (
                    ob == "???" and fn is not None and SYMBOL.match(fn)))
                if placed:
                    windows.add((ob, last[0] >> 16))
                if after_call:
                    after_call = False
                    continue
                # Only symbols: not "0x..." (code without one) nor "(below main)".
                if placed and fn and SYMBOL.match(fn):
                    # A recursive call's cost is named fn'2.
                    name = re.sub(r"'\d+$", "", fn)
                    self.costs[name] = self.costs.get(name, 0) + int(fields[positions])
        if self.total is None:
            raise RuntimeError(f"callgrind wrote no total for {' '.join(argv)}")
        self.windows = len(windows)


def order(args, ostracli, hosts, workdir):
    if not shutil.which("valgrind"):
        sys.exit("--order needs valgrind")
    costs = {}
    for _, words, changes in COMMANDS:
        for name, cost in Profile([ostracli] + words, hosts.env_for(changes), workdir).costs.items():
            costs[name] = costs.get(name, 0) + cost
    # Callgrind names a complete constructor or destructor (C1, D1), which
    # GCC emits as an alias of the base one (C2, D2), in the base one's
    # section.
    for name in list(costs):
        base = re.sub(r"([CD])1E", r"\g<1>2E", name)
        if base != name:
            costs[base] = max(costs.get(base, 0), costs[name])
    with open(args.order, "w") as listing:
        listing.write("# Functions that short commands run, most instructions first; made by\n"
                      "# bench/startup.py --order (cmake/StartupOrder.cmake places them together).\n")
        for name, _ in sorted(costs.items(), key=lambda item: (-item[1], item[0])):
            listing.write(name + "\n")
    print(f"wrote {len(costs)} functions to {args.order}")
    return 0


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
    windows = {}
    for name, words, changes in COMMANDS:
        profile = Profile([ostracli] + words, hosts.env_for(changes), workdir)
        counts[name] = profile.total
        windows[name] = profile.windows
    if args.update:
        with open(args.check, "w") as baseline:
            json.dump(dict(counts, **{WINDOWS: windows}), baseline, indent=2)
            baseline.write("\n")
        print(f"wrote {args.check}")
        return 0
    with open(args.check) as baseline:
        expected = json.load(baseline)
    expected_windows = expected.get(WINDOWS, {})
    failed = 0
    print(f"{'command':32} {'instructions':>13} {'baseline':>13} {'change':>8}"
          f" {'code windows':>13} {'baseline':>9}")
    for name, count in counts.items():
        base = expected.get(name)
        base_windows = expected_windows.get(name)
        if base is None or base_windows is None:
            print(f"{name:32} {count:13,} {'-':>13}  no baseline")
            failed += 1
            continue
        change = count / base - 1
        verdict = "" if change <= TOLERANCE else "  REGRESSED (over 10%)"
        # The code placed together spreads again when the placement is lost
        # (a build without it, a list that no longer names the functions).
        # A function that moves across a window's edge adds one: a few more
        # are allowed where the counts are small.
        if windows[name] > base_windows + max(2, base_windows * TOLERANCE):
            verdict += "  CODE SPREAD (more windows than the baseline allows)"
        failed += 1 if verdict else 0
        print(f"{name:32} {count:13,} {base:13,} {change:+8.1%} {windows[name]:13}"
              f" {base_windows:9}{verdict}")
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
    parser.add_argument("--order", metavar="LIST")
    args = parser.parse_args()
    if args.update and not args.check:
        parser.error("--update writes the baseline file that --check names")
    ostracli = os.path.abspath(os.path.join(args.build, "bin", "ostracli"))
    ostrahost = os.path.abspath(os.path.join(args.build, "bin", "ostrahost"))
    with tempfile.TemporaryDirectory() as workdir:
        hosts = Hosts(ostrahost, workdir)
        if args.order:
            return order(args, ostracli, hosts, workdir)
        if args.check:
            return check(args, ostracli, hosts, workdir)
        return side_by_side(args, ostracli, hosts)


if __name__ == "__main__":
    sys.exit(main())
