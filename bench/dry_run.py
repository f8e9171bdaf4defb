#!/usr/bin/env python3
"""--dry-run against the same change made for real, on the Linux host.

Builds a namespace with a veth pair (an address and a default route), a
bridge and a resolv.conf, then times, alternately and as whole processes,
each change with --dry-run and for real (the real one is taken back by an
untimed command before the next round):

  route add       network ip route ipv4 add -n 198.51.100.0/24 -g 10.2.0.254
  switch add      network vswitch standard add -v swB
  dns server add  network ip dns server add -s 192.0.2.54

and prints the medians of wall time and their ratio, dry run over real
(target <= 1.2). Needs root; the namespace is deleted at the end, also on
error or interruption.

    bench/dry_run.py [--build build] [--runs 41]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

CHANGES = [
    ("route add", "network ip route ipv4 add -n 198.51.100.0/24 -g 10.2.0.254",
     "network ip route ipv4 remove -n 198.51.100.0/24 -g 10.2.0.254"),
    ("switch add", "network vswitch standard add -v swB", "network vswitch standard remove -v swB"),
    ("dns server add", "network ip dns server add -s 192.0.2.54",
     "network ip dns server remove -s 192.0.2.54"),
]


def ip(ns, *words):
    subprocess.run(["ip", "-n", ns, *words], check=True, capture_output=True)


def timed(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(argv)}: {done.returncode}: {done.stderr}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=41)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("bench/dry_run.py: needs root (it builds a network namespace)")
        return 77
    cli = os.path.abspath(os.path.join(args.build, "bin", "ostracli"))
    ns = f"drybench{os.getpid()}"
    etc = f"/etc/netns/{ns}"
    subprocess.run(["ip", "netns", "add", ns], check=True)
    try:
        for line in ["link set lo up",
                     "link add vmnic1 type veth peer name peer1", "link set vmnic1 up",
                     "link set peer1 up", "address add 10.2.0.2/24 dev vmnic1",
                     "route add default via 10.2.0.1 dev vmnic1",
                     "link add br0 type bridge", "link set br0 up"]:
            ip(ns, *line.split())
        os.makedirs(etc, exist_ok=True)
        with open(os.path.join(etc, "resolv.conf"), "w") as f:
            f.write("nameserver 192.0.2.53\n")
        host = [cli, "--host", f"netns:{ns}"]
        print(f"{'change':16} {'dry run ms':>11} {'real ms':>9} {'ratio':>6}  target 1.2")
        for name, change, undo in CHANGES:
            dry, real = [], []
            for _ in range(args.runs):
                dry.append(timed(host + ["--dry-run"] + change.split()))
                real.append(timed(host + change.split()))
                timed(host + undo.split())
            d, r = statistics.median(dry) * 1000, statistics.median(real) * 1000
            print(f"{name:16} {d:11.2f} {r:9.2f} {d / r:6.2f}")
    finally:
        subprocess.run(["ip", "netns", "del", ns], check=False)
        shutil.rmtree(etc, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
