#!/usr/bin/env python3
"""Cost of change reports: ostrahost diff, the dry run and the change log.

    bench/changes.py --build build [--runs 41] [--routes 100000]

- diff: `ostrahost diff` of two generated hosts of --routes routes that differ
  by one route, wall time and peak memory (target: under 2 s and 64 MiB).
- dry run: one command of each family that writes, run as a dry run against
  the same command run for real, both through tests' dry_probe (one process
  shape, the library's dry run on or off), on the demo host and on a generated
  host; median CPU time (user + system, from wait4) of --runs runs each,
  interleaved (target: at most 1.2 times).
- log: a durable change on a host that keeps its change log against the same
  change on a copy with `ostrahost log --keep 0`, on the demo host and on the
  generated host; median CPU time, interleaved (target: at most 1.05 times).
- instructions: the same pairs counted by callgrind (valgrind), which a busy
  machine does not sway: the median of --callgrind-runs runs of each side.
- describe: the CPU time of `ostrahost log` describing the entries the log
  part left on each host.

`--only diff,dry,log,instructions,describe` picks parts (instructions only
when asked for, or with valgrind installed); `--commands "switch set,nic set"`
picks the dry run's commands.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def timed(args):
    """CPU time (user + system) of one run of args."""
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    return usage.ru_utime + usage.ru_stime


def peak_of(args):
    """Wall time and peak RSS (MiB) of one run, measured in a fresh child."""
    code = ("import resource,subprocess,sys,time;t=time.perf_counter();"
            "subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL);"
            "print(time.perf_counter()-t,resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", code] + args, capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[0]), int(out[1]) / 1024


def instructions(args):
    """Instructions callgrind counts for one run of args."""
    with tempfile.NamedTemporaryFile(prefix="callgrind-") as out:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name]
                              + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, check=True)
    for line in done.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    raise RuntimeError("callgrind counted nothing: " + done.stderr[-300:])


def side_by_side(runs, first, second):
    """Medians of two commands run alternately (each run is one list of args,
    or a function that gives one)."""
    a, b = [], []
    for _ in range(runs):
        a.append(timed(first() if callable(first) else first))
        b.append(timed(second() if callable(second) else second))
    return statistics.median(a), statistics.median(b)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=41)
    parser.add_argument("--routes", type=int, default=100000)
    parser.add_argument("--callgrind-runs", type=int, default=3)
    parser.add_argument("--only", default="diff,dry,log,instructions,describe")
    parser.add_argument("--commands", default="",
                        help="dry run: only these commands (names as printed, comma-separated)")
    options = parser.parse_args()
    only = options.only.split(",")
    bin_dir = os.path.join(options.build, "bin")
    host_tool = os.path.join(bin_dir, "ostrahost")
    cli = os.path.join(bin_dir, "ostracli")
    probe = os.path.join(bin_dir, "dry_probe")
    env_plugins = os.path.join(options.build, "lib", "ostracli", "plugins")
    os.environ.setdefault("OSTRACLI_PLUGIN_DIR", env_plugins)

    with tempfile.TemporaryDirectory(prefix="bench-changes-") as tmp:
        a, b = os.path.join(tmp, "a.db"), os.path.join(tmp, "b.db")
        subprocess.run([host_tool, "generate", a, "--routes", str(options.routes)], check=True)
        shutil.copyfile(a, b)
        subprocess.run([cli, "--host", b, "network", "ip", "route", "ipv4", "add", "--network",
                        "172.31.0.0/16", "--gateway", "10.20.0.254"], check=True,
                       stdout=subprocess.DEVNULL)
        if "diff" in only:
            seconds, mib = peak_of([host_tool, "diff", a, b])
            print(f"diff, two hosts of {options.routes} routes: {seconds:.2f} s, peak {mib:.1f}"
                  f" MiB (target 2 s, 64 MiB)")

        demo = os.path.join(tmp, "demo.db")
        subprocess.run([host_tool, "init", demo], check=True)
        # Each command is a function of the run's number n (1 to 250); a pair
        # that adds and removes the same object alternates between the two
        # (the dry run and the real run of one round take the same form).
        def words(*parts):
            return lambda n: [w.replace("{n}", str(n)).replace("{mtu}", str(1500 + n))
                              for w in parts]

        def toggle(first, second):
            return lambda n: second(n) if n % 2 else first(n)

        def on_off(*parts):
            return lambda n: [w.replace("{bool}", "true" if n % 2 else "false") for w in parts]

        commands = [
            ("portgroup set", words("network", "vswitch", "standard", "portgroup", "set",
                                    "--portgroup-name", "VM Traffic", "--vlan-id", "{n}")),
            ("dns server add", words("network", "ip", "dns", "server", "add", "--server",
                                     "10.20.9.{n}")),
            ("route add", words("network", "ip", "route", "ipv4", "add", "--network",
                                "172.{n}.0.0/16", "--gateway", "10.20.0.254")),
        ]
        # One command of each other family that writes.
        dry_commands = commands + [
            ("switch set", words("network", "vswitch", "standard", "set", "-v", "storageSwitch",
                                 "-m", "{mtu}")),
            ("failover policy set", on_off("network", "vswitch", "standard", "policy", "failover",
                                           "set", "-v", "storageSwitch", "-n", "{bool}")),
            ("uplink remove/add", toggle(
                words("network", "vswitch", "standard", "uplink", "remove", "-v", "coreSwitch",
                      "-u", "vmnic1"),
                words("network", "vswitch", "standard", "uplink", "add", "-v", "coreSwitch",
                      "-u", "vmnic1"))),
            ("portgroup add/remove", toggle(
                words("network", "vswitch", "standard", "portgroup", "add", "-v",
                      "storageSwitch", "-p", "Bench"),
                words("network", "vswitch", "standard", "portgroup", "remove", "-v",
                      "storageSwitch", "-p", "Bench"))),
            ("interface add/remove", toggle(
                words("network", "ip", "interface", "add", "-i", "tvk40", "-p", "Storage B"),
                words("network", "ip", "interface", "remove", "-i", "tvk40"))),
            ("netstack set", words("network", "ip", "netstack", "set", "-N", "driftway", "-n",
                                   "drift{n}")),
            ("nic set", words("network", "nic", "set", "-n", "vmnic0", "-l", "{n}")),
            ("firewall ruleset set", on_off("network", "firewall", "ruleset", "set", "-r",
                                            "shellAccess", "-e", "{bool}")),
        ]
        wanted_dry = options.commands.split(",") if options.commands else None
        for host_name, host in (("demo", demo), (f"{options.routes} routes", a)):
            for name, form in dry_commands if "dry" in only else []:
                if wanted_dry and name not in wanted_dry:
                    continue
                rounds = iter(range(1, 10 ** 6))
                current = [0]

                def line(real):
                    if not real:
                        current[0] = next(rounds) % 250 + 1
                    return [probe, host] + (["--real"] if real else []) + form(current[0])

                dry, real = side_by_side(options.runs, lambda: line(False), lambda: line(True))
                print(f"dry run, {name}, {host_name}: {dry * 1000:.2f} ms CPU against "
                      f"{real * 1000:.2f} ms real, ratio {dry / real:.2f} (target 1.2)",
                      flush=True)

        for host_name, source in (("demo", demo), (f"{options.routes} routes", a)):
            logged, unlogged = os.path.join(tmp, "logged.db"), os.path.join(tmp, "unlogged.db")
            for db in (logged, unlogged):
                shutil.copyfile(source, db)
            subprocess.run([host_tool, "log", "--host", logged, "--keep", "10000"], check=True)
            subprocess.run([host_tool, "log", "--host", unlogged, "--keep", "0"], check=True)
            wanted = {"log", "instructions"} & set(only)
            for name, form in commands if wanted else []:
                counters = {logged: iter(range(1, 10 ** 6)), unlogged: iter(range(1, 10 ** 6))}

                def change(db):
                    return [cli, "--host", db] + form(next(counters[db]) % 250 + 1)

                if "log" in only:
                    with_log, without = side_by_side(options.runs, lambda: change(logged),
                                                     lambda: change(unlogged))
                    print(f"log, durable {name}, {host_name}: {with_log * 1000:.2f} ms CPU "
                          f"against {without * 1000:.2f} ms without, ratio "
                          f"{with_log / without:.3f} (target 1.05)")
                if "instructions" in only and shutil.which("valgrind"):
                    on, off = [], []
                    for _ in range(options.callgrind_runs):
                        on.append(instructions(change(logged)))
                        off.append(instructions(change(unlogged)))
                    on, off = statistics.median(on), statistics.median(off)
                    print(f"log, durable {name}, {host_name}: {on / 1e6:.3f}M instructions "
                          f"against {off / 1e6:.3f}M without, +{(on / off - 1) * 100:.1f}%"
                          f" (target 5%)")
            if "describe" in only:
                seconds = timed([host_tool, "log", "--host", logged])
                done = subprocess.run([host_tool, "log", "--host", logged, "--formatter", "json"],
                                      capture_output=True, check=True)
                print(f"log read, {host_name}: {seconds * 1000:.1f} ms CPU to describe "
                      f"{len(json.loads(done.stdout))} entries")


if __name__ == "__main__":
    main()
