#!/usr/bin/env python3
"""Random changes on the Linux host: a failure leaves everything, a success moves only what it names.

Usage: linux_changes_test.py OSTRACLI [--runs N] [--seed N]

Each run builds a lab of a random shape from tests/linux/change_test.py,
reads its whole state (tests/linux/nslab.py), runs one change command made
of random values (good ones and bad ones: addresses on and off the
interface's subnets, gateways, MTUs, names, VLAN ids), and reads the state
again. A command that exits non-zero must leave the state identical, the
kernel's own routes included; one that exits 0 must change only lines of
the objects it names (the interface, the bridge and its ports, routes for a
route command, files for a file command). Prints its seed; --seed replays a
run. Skips (status 77) without root.
"""
import argparse
import os
import random
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "linux"))
import change_test  # noqa: E402
import nslab  # noqa: E402

ADDRESSES = ["10.2.0.50", "10.2.0.3", "10.5.0.2", "172.16.2.9", "224.0.0.5", "10.1.0.50"]
MASKS = ["255.255.255.0", "255.255.0.0", "255.255.255.252", "255.0.255.0"]
GATEWAYS = [None, "10.2.0.1", "10.2.0.254", "10.5.0.1", "10.9.0.1", "172.16.2.254", "10.1.0.1"]
GATEWAYS6 = [None, "2001:db8:1::7", "2001:db8:ffff::1", "fe80::9", "2001:db8::1"]
LINKS = ["vmnic1", "vmnic2", "br0", "br1", "peer1", "lo", "nosuch"]


def pick(rng, pool):
    return rng.choice(pool)


def command(rng):
    """(ostracli words, the names of the objects it may move, what kind of lines)."""
    link = pick(rng, LINKS)
    kind = rng.randrange(9)
    if kind == 0:
        words = ["network", "ip", "interface", "ipv4", "set", "-i", link, "-t", "static",
                 "-I", pick(rng, ADDRESSES), "-N", pick(rng, MASKS)]
        gateway = pick(rng, GATEWAYS)
        return words + (["-g", gateway] if gateway else []), {link}, "interface"
    if kind == 1:
        return (["network", "ip", "interface", "ipv4", "set", "-i", link, "-t", "none"], {link},
                "interface")
    if kind == 2:
        words = ["network", "ip", "interface", "ipv6", "set", "-i", link,
                 "-r", pick(rng, ["true", "false"])]
        gateway = pick(rng, GATEWAYS6)
        if rng.random() < 0.3:
            words += ["-e", pick(rng, ["true", "false"])]
        return words + (["-g", gateway] if gateway else []), {link}, "interface"
    if kind == 3:
        return (["network", "ip", "interface", "set", "-i", link,
                 "-e", pick(rng, ["true", "false"]),
                 "-m", str(pick(rng, [1400, 1000, 9000, 70000]))], {link}, "interface")
    if kind == 4:
        verb = pick(rng, ["add", "remove"])
        network = pick(rng, ["default", "198.51.100.0/24", "10.2.0.0/24", "203.0.113.0/24"])
        return (["network", "ip", "route", "ipv4", verb, "-n", network,
                 "-g", pick(rng, [g for g in GATEWAYS if g] + ["0.0.0.0"])], set(), "route")
    if kind == 5:
        return (["network", "vswitch", "standard", "set", "-v", link,
                 "-m", str(pick(rng, [1400, 9000, 9100]))]
                + (["-c", "listen"] if rng.random() < 0.3 else []), {link}, "bridge")
    if kind == 6:
        return (["network", "vswitch", "standard", "uplink", pick(rng, ["add", "remove"]),
                 "-v", link, "-u", pick(rng, ["vmnic1", "vmnic2", "vmnic3", "vmnic4"])],
                {link}, "bridge")
    if kind == 7:
        name = pick(rng, ["br9", "brzzzzzzzzzzzz16", "br 9", "br1"])
        return (["network", "vswitch", "standard", pick(rng, ["add", "remove"]), "-v", name]
                + (["-P", pick(rng, ["128", "1024"])] if rng.random() < 0.3 else []),
                {name}, "bridge")
    return (["network", "ip", "interface", "ipv6", "address", pick(rng, ["add", "remove"]),
             "-i", link, "-I", pick(rng, ["2001:db8:1::2/64", "2001:db8:7::1/64",
                                          "2001:db8:1:0:aa::5/64", "fe80::5/64"])],
            {link}, "interface")


def bridge_ports(lab, names):
    """The links whose master is one of \p names."""
    return {p["ifname"] for p in lab.ip("link", "show") if p.get("master") in names}


def concerns(line, names, kind, lab, ports_before=frozenset()):
    """Whether a changed line belongs to what the command names: for a bridge,
    also its ports, those it had before (a removed bridge lets them go) and
    those it has after."""
    if kind == "route":
        return line.startswith("route ")
    if line.startswith(("state ", "file ")):
        return True
    mentioned = {a or b for a, b in
                 re.findall(r"(?:^(?:link|addr|neigh|port) |dev )([\w.-]+)|conf\.([\w-]+)", line)}
    if kind == "bridge":
        ports = bridge_ports(lab, names) | set(ports_before)
        names = names | ports | {"vmnic1", "vmnic2", "vmnic3", "vmnic4"}
    return bool(mentioned) and mentioned <= names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ostracli")
    parser.add_argument("--runs", type=int, default=60)
    parser.add_argument("--seed", type=int, default=random.randrange(1 << 30))
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skip: building a network namespace lab needs root")
        return 77
    change_test.OSTRACLI = os.path.abspath(args.ostracli)
    print(f"seed {args.seed}", flush=True)
    rng = random.Random(args.seed)
    failures = 0
    for run in range(args.runs):
        shape = pick(rng, sorted(change_test.SHAPES))
        words, names, kind = command(rng)
        with change_test.lab(f"lcr{os.getpid()}-{run}", shape) as lab:
            before = nslab.snapshot(lab)
            ports_before = bridge_ports(lab, names) if kind == "bridge" else set()
            done = change_test.ostracli(lab.name, *words)
            after = lab.settle()
            if done.returncode != 0:
                moved = nslab.difference(before, after, derived=True)
                # A link taken down and brought back gets the kernel's own
                # routes again only with its carrier (a bridge's once its
                # ports forward), which can take a second or two.
                deadline = time.monotonic() + 5
                while (moved != (set(), set()) and time.monotonic() < deadline
                       and all(l.startswith("~") for l in moved[0] | moved[1])):
                    time.sleep(0.25)
                    moved = nslab.difference(before, nslab.snapshot(lab), derived=True)
                ok = moved == (set(), set())
            else:
                moved = nslab.difference(before, after)
                ok = all(concerns(line, names, kind, lab, ports_before)
                         for line in moved[0] | moved[1])
            if not ok:
                failures += 1
                print(f"run {run} ({shape}): {' '.join(words)}: status {done.returncode}\n"
                      f"  {done.stderr.strip()}\n  removed {sorted(moved[0])}\n"
                      f"  added {sorted(moved[1])}", flush=True)
    print(f"{args.runs} runs, {failures} moved what they did not name (seed {args.seed})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
