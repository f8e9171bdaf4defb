#!/usr/bin/env python3
"""The firewall on nftables against nft itself, measured side by side in one run.

Builds a namespace and, for each size of the allowed list (0, 1,000 and 10,000
by default), loads the shipped catalogue's firewall with that many single
addresses allowed for shellAccess (written into the saved state, then
`firewall load`), then times, alternately and as whole processes, both run
inside the namespace through nsenter:

  allowedip add     `ostracli --host linux network firewall ruleset allowedip add
                    -r shellAccess -i 10.200.X.Y`, a new address each run,
                    against `nft add element inet ostracli shellAccess_a4
                    { 10.201.X.Y }`                              (target <= 1.5)
  allowedip list    `ostracli ... ruleset allowedip list -r shellAccess`
                    (target < 50 ms with 10,000 addresses)
                    and `nft -j list set` of the same set for comparison

Medians of wall time and of CPU time (user + system from wait4) are printed
with their ratios, and the set's handle and element count are checked after
the additions (an addition never rebuilds the set). Needs root and nft; the
namespace and the state are deleted at the end, also on error or interruption.

    bench/firewall.py [--build build] [--runs 41] [--addresses 0,1000,10000]
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kwargs)


def timed(argv, env):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"{' '.join(argv)} failed")
    return wall, usage.ru_utime + usage.ru_stime


def the_set(enter):
    listing = json.loads(run(enter + ["nft", "-j", "list", "set", "inet", "ostracli",
                                      "shellAccess_a4"]).stdout)
    return next(i["set"] for i in listing["nftables"] if "set" in i)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=41)
    parser.add_argument("--addresses", default="0,1000,10000",
                        help="comma-separated sizes of the allowed list, each measured in turn")
    args = parser.parse_args()
    sizes = [int(n) for n in args.addresses.split(",")]
    if os.geteuid() != 0 or shutil.which("nft") is None:
        sys.exit("bench/firewall.py needs root and nft")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ostracli = os.path.abspath(os.path.join(args.build, "bin", "ostracli"))
    ns = f"fwbench{os.getpid()}"
    tmp = tempfile.mkdtemp(prefix="fwbench")
    env = dict(os.environ, OSTRACLI_STATE_DIR=tmp,
               OSTRACLI_FIREWALL_DIR=os.path.join(root, "platform/hostctl/linux/firewall.d"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    run(["ip", "netns", "add", ns])
    try:
        enter = ["nsenter", f"--net=/run/netns/{ns}"]
        ours = enter + [ostracli, "--host", "linux", "network", "firewall"]
        os.makedirs(os.path.join(tmp, "host"))
        print(f"{args.runs} alternating runs per size; median ms, CPU is user + system")
        print(f"{'addresses':>9} {'':26} {'wall':>8} {'cpu':>8}")
        for size in sizes:
            measure(args, size, tmp, env, enter, ours)
    finally:
        run(["ip", "netns", "del", ns])
        shutil.rmtree(tmp, ignore_errors=True)


def measure(args, size, tmp, env, enter, ours):
    """Loads the firewall with SIZE addresses allowed for shellAccess and times both sides."""
    run(enter + ["nft", "flush", "ruleset"])
    with open(os.path.join(tmp, "host", "firewall"), "w") as f:
        f.write("firewall\t1\t0\nruleset\tshellAccess\t1\t0\t0\n")
        for i in range(size):
            f.write(f"allowed\tshellAccess\t10.100.{i // 250}.{i % 250 + 1}\n")
    run(ours + ["load"], env=env)
    before = the_set(enter)
    assert len(before.get("elem", [])) == size, "the state did not reach the kernel"

    adds, peers, lists, nft_lists = [], [], [], []
    for i in range(args.runs):
        a, b = divmod(i, 250)
        adds.append(timed(ours + ["ruleset", "allowedip", "add", "-r", "shellAccess", "-i",
                                  f"10.200.{a}.{b + 1}"], env))
        peers.append(timed(enter + ["nft", "add", "element", "inet", "ostracli",
                                    "shellAccess_a4", f"{{ 10.201.{a}.{b + 1} }}"], env))
        lists.append(timed(ours + ["ruleset", "allowedip", "list", "-r", "shellAccess"], env))
        nft_lists.append(timed(enter + ["nft", "-j", "list", "set", "inet", "ostracli",
                                        "shellAccess_a4"], env))
    after = the_set(enter)
    assert after["handle"] == before["handle"], "an addition rebuilt the set"
    assert len(after["elem"]) == size + 2 * args.runs

    def median(samples, k):
        return statistics.median(s[k] for s in samples) * 1000

    rows = [("ostracli allowedip add", adds), ("nft add element", peers),
            ("ostracli allowedip list", lists), ("nft -j list set", nft_lists)]
    for name, samples in rows:
        print(f"{size:>9} {name:26} {median(samples, 0):8.2f} {median(samples, 1):8.2f}")
    print(f"{size:>9} add ratio: wall {median(adds, 0) / median(peers, 0):.2f}, "
          f"cpu {median(adds, 1) / median(peers, 1):.2f} (target <= 1.5); "
          f"list: {median(lists, 0):.1f} ms wall (target < 50 at 10000), "
          f"{median(lists, 0) / median(nft_lists, 0):.2f} of nft's; "
          f"set handle unchanged, {len(after['elem'])} elements")


if __name__ == "__main__":
    main()
