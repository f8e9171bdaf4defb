#!/usr/bin/env python3
"""Every change on the Linux host moves exactly what it names, or nothing.

Usage: change_test.py OSTRACLI

For each change command the Linux host supports, in several lab shapes (one
address and a default route; two addresses; two default routes with
metrics; bridges with ports of different MTU limits; IPv6 with and without
router advertisements), a throwaway namespace is built, its whole state is
read with ip, bridge, sysctl and the files (nslab.snapshot), the command
runs, and the state is read again. A command that exits 0 must make exactly
the difference its case names (the kernel's own routes, which follow the
addresses, aside); one that exits non-zero must leave everything identical,
those routes included. The Faults class checks the behaviours that are not
a difference of state (messages, listings, files, batches, help).

Without root every test is skipped with the reason.
"""
import fnmatch
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nslab  # noqa: E402

OSTRACLI = None


def veth(name, peer, n):
    return [f"link add {name} address 02:00:00:00:{n:02x}:01 type veth peer name {peer} "
            f"address 02:00:00:00:{n:02x}:02", f"link set {name} up", f"link set {peer} up"]


def bridge(name, n):
    return [f"link add {name} address 02:00:00:00:{n:02x}:30 type bridge", f"link set {name} up"]


# The lab shapes: lines of `ip -n NS ...`, files, settings.
SHAPES = {
    # The issue's own lab: one address, a default route, a permanent neighbour.
    "readdress": dict(lines=veth("vmnic1", "peer1", 1) + [
        "address add 10.2.0.2/24 brd + dev vmnic1",
        "route add default via 10.2.0.1 dev vmnic1",
        "neigh add 10.2.0.9 lladdr 02:00:00:00:00:09 dev vmnic1"]),
    "one-address": dict(lines=veth("vmnic1", "peer1", 1) + [
        "address add 10.2.0.2/24 brd + dev vmnic1",
        "route add default via 10.2.0.1 dev vmnic1",
        "route add 198.51.100.0/24 via 10.2.0.254 dev vmnic1",
        "route add 203.0.113.0/24 via 10.2.0.1 dev vmnic1 table 100",
        "route add blackhole 192.0.2.128/25",
        "neigh add 10.2.0.9 lladdr 02:00:00:00:00:09 dev vmnic1",
        "-6 address add 2001:db8:1::2/64 dev vmnic1 nodad",
        "-6 address add fe80::5/64 dev vmnic1 nodad",
        "-6 route add default via 2001:db8:1::1 dev vmnic1",
        "-6 neigh add 2001:db8:1::9 lladdr 02:00:00:00:00:19 dev vmnic1"],
        files={"resolv.conf": "# lab\nnameserver 192.0.2.53\n",
               "hosts": "127.0.0.1 localhost\n192.0.2.7 web.lab web\n"}),
    "two-addresses": dict(lines=veth("vmnic1", "peer1", 1) + [
        "address add 10.2.0.2/24 brd + dev vmnic1",
        "address add 10.2.0.3/24 brd + dev vmnic1",
        "address add 172.16.2.1/24 brd + dev vmnic1",
        "route add default via 10.2.0.1 dev vmnic1",
        "route add 198.51.100.0/24 via 172.16.2.254 dev vmnic1",
        "neigh add 10.2.0.9 lladdr 02:00:00:00:00:09 dev vmnic1"]),
    "two-defaults": dict(lines=veth("vmnic1", "peer1", 1) + veth("vmnic0", "peer0", 0)
                         + bridge("br0", 0) + [
        "link set vmnic0 master br0",
        "address add 10.2.0.2/24 brd + dev vmnic1",
        "route add default via 10.2.0.1 dev vmnic1",
        "route add default via 10.2.0.254 dev vmnic1 metric 100",
        "address add 10.1.0.2/24 brd + dev br0",
        "route add default via 10.1.0.1 dev br0 metric 200",
        "-6 address add 2001:db8:1::2/64 dev vmnic1 nodad",
        "-6 route add default via 2001:db8:1::1 dev vmnic1",
        "-6 route add default via 2001:db8:1::fe dev vmnic1 metric 2000",
        "-6 address add 2001:db8::2/64 dev br0 nodad",
        "-6 route add default via 2001:db8::1 dev br0 metric 3000"]),
    # br1 holds a veth end and a macvlan whose MTU cannot pass its lower link's.
    "bridges": dict(lines=veth("vmnic0", "peer0", 0) + veth("vmnic2", "peer2", 2)
                    + veth("vmnic3", "peer3", 3) + veth("vmnic4", "peer4", 4)
                    + bridge("br1", 1) + bridge("br0", 0) + [
        "link add mv0 link vmnic0 address 02:00:00:00:00:44 type macvlan",
        "link set mv0 up", "link set vmnic2 master br1", "link set mv0 master br1",
        "link set vmnic3 master br0"]),
    "ipv6-ra": dict(lines=veth("vmnic1", "peer1", 1) + veth("vmnic2", "peer2", 2) + [
        "-6 address add 2001:db8:1::2/64 dev vmnic1 nodad",
        "-6 address add 2001:db8:1:0:aa::5/64 dev vmnic1 nodad valid_lft 3000 preferred_lft 2000",
        "-6 route add default via fe80::1 dev vmnic1 proto ra expires 3000",
        "-6 address add 2001:db8:2::2/64 dev vmnic2 nodad",
        "-6 route add default via 2001:db8:2::1 dev vmnic2 metric 1100"],
        sysctls=["net.ipv6.conf.vmnic1.accept_ra=1", "net.ipv6.conf.vmnic2.accept_ra=0"]),
}

STATIC = ["network", "ip", "interface", "ipv4", "set", "-t", "static"]

# (shape, ostracli words, status, lines removed, lines added). Lines follow
# nslab.snapshot; "{vmnic1}" is the link's index; a line may be a pattern.
CASES = [
    # Re-addressing an interface with one address and a default route.
    ("readdress", STATIC + ["-i", "vmnic1", "-I", "10.5.0.2", "-N", "255.255.255.0",
                            "-g", "10.5.0.1"], 0,
     {"addr vmnic1 10.2.0.2/24 brd 10.2.0.255",
      "route main default via 10.2.0.1 dev vmnic1 proto boot"},
     {"addr vmnic1 10.5.0.2/24 brd 10.5.0.255",
      "route main default via 10.5.0.1 dev vmnic1 proto static",
      "state address", "state address: {vmnic1} vmnic1 10.5.0.2/24"}),
    ("readdress", STATIC + ["-i", "vmnic1", "-I", "10.5.0.2", "-N", "255.255.255.0"], 0,
     {"addr vmnic1 10.2.0.2/24 brd 10.2.0.255",
      "route main default via 10.2.0.1 dev vmnic1 proto boot"},
     {"addr vmnic1 10.5.0.2/24 brd 10.5.0.255",
      "state address", "state address: {vmnic1} vmnic1 10.5.0.2/24"}),
    ("readdress", ["network", "ip", "interface", "ipv4", "set", "-i", "vmnic1", "-t", "none"], 0,
     {"addr vmnic1 10.2.0.2/24 brd 10.2.0.255",
      "route main default via 10.2.0.1 dev vmnic1 proto boot"}, set()),
    ("readdress", STATIC + ["-i", "vmnic1", "-I", "10.2.0.5", "-N", "255.255.255.0",
                            "-g", "10.9.0.1"], 1, None, None),
    # Routes and neighbours through the link stay when its address changes.
    ("one-address", STATIC + ["-i", "vmnic1", "-I", "10.2.0.50", "-N", "255.255.255.0",
                              "-g", "10.2.0.1"], 0,
     {"addr vmnic1 10.2.0.2/24 brd 10.2.0.255"},
     {"addr vmnic1 10.2.0.50/24 brd 10.2.0.255", "state address",
      "state address: {vmnic1} vmnic1 10.2.0.50/24"}),
    ("one-address", ["network", "ip", "interface", "ipv4", "set", "-i", "vmnic1", "-t", "none"], 1,
     None, None),
    ("one-address", ["network", "ip", "interface", "ipv6", "set", "-i", "vmnic1", "-r", "false",
                     "-g", "2001:db8:ffff::1"], 1, None, None),
    ("one-address", ["network", "ip", "interface", "set", "-i", "vmnic1", "-e", "false",
                     "-m", "70000"], 1, None, None),
    ("one-address", ["network", "ip", "interface", "set", "-i", "vmnic1", "-m", "1000"], 1,
     None, None),
    ("one-address", ["network", "ip", "interface", "ipv6", "address", "remove", "-i", "vmnic1",
                     "-I", "fe80::5/64"], 0, {"addr vmnic1 fe80::5/64"}, set()),
    ("one-address", ["network", "ip", "interface", "ipv6", "address", "add", "-i", "vmnic1",
                     "-I", "2001:db8:7::1/64"], 0, set(), {"addr vmnic1 2001:db8:7::1/64"}),
    ("one-address", ["network", "ip", "route", "ipv4", "remove", "-n", "10.2.0.0/24",
                     "-g", "0.0.0.0"], 1, None, None),
    ("one-address", ["network", "ip", "route", "ipv4", "add", "-n", "198.51.100.0/24",
                     "-g", "10.2.0.1"], 1, None, None),
    ("one-address", ["network", "ip", "route", "ipv4", "remove", "-n", "192.0.2.128/25",
                     "-g", "0.0.0.0"], 1, None, None),
    ("one-address", ["network", "ip", "route", "ipv4", "add", "-n", "192.0.2.0/24",
                     "-g", "10.2.0.1"], 0, set(),
     {"route main 192.0.2.0/24 via 10.2.0.1 dev vmnic1 proto static"}),
    ("one-address", ["network", "ip", "route", "ipv4", "remove", "-n", "198.51.100.0/24",
                     "-g", "10.2.0.254"], 0,
     {"route main 198.51.100.0/24 via 10.2.0.254 dev vmnic1 proto boot"}, set()),
    ("one-address", ["network", "ip", "neighbor", "remove", "-a", "10.2.0.9", "-v", "4"], 0,
     {"neigh vmnic1 10.2.0.9 lladdr 02:00:00:00:00:09"}, set()),
    ("one-address", ["network", "nic", "set", "-n", "vmnic1", "-V", "02:00:00:00:01:99"], 0,
     {"link vmnic1 mac 02:00:00:00:01:01"}, {"link vmnic1 mac 02:00:00:00:01:99"}),
    ("one-address", ["network", "ip", "dns", "server", "add", "-s", "192.0.2.54"], 0, set(),
     {"file resolv.conf: nameserver 192.0.2.54"}),
    ("one-address", ["network", "ip", "hosts", "add", "-I", "127.0.0.5", "-H", "loopy"], 1,
     None, None),
    ("one-address", ["network", "ip", "netstack", "set", "-N", "defaultTcpipStack",
                     "-c", "reno", "-m", "100"], 1, None, None),
    # A second address of the interface's subnet, and one of another.
    ("two-addresses", STATIC + ["-i", "vmnic1", "-I", "10.2.0.50", "-N", "255.255.255.0",
                                "-g", "10.2.0.1"], 0,
     {"addr vmnic1 10.2.0.2/24 brd 10.2.0.255",
      "addr vmnic1 10.2.0.3/24 brd 10.2.0.255 secondary"},
     {"addr vmnic1 10.2.0.3/24 brd 10.2.0.255",
      "addr vmnic1 10.2.0.50/24 brd 10.2.0.255 secondary",
      "state address", "state address: {vmnic1} vmnic1 10.2.0.50/24"}),
    ("two-addresses", ["network", "ip", "interface", "ipv4", "set", "-i", "vmnic1", "-t", "none"],
     1, None, None),
    # Two default routes of one interface, and one of another.
    ("two-defaults", ["network", "ip", "route", "ipv4", "remove", "-n", "default",
                      "-g", "10.2.0.254"], 0,
     {"route main default via 10.2.0.254 dev vmnic1 metric 100 proto boot"}, set()),
    ("two-defaults", ["network", "ip", "route", "ipv6", "remove", "-n", "default",
                      "-g", "2001:db8:1::fe"], 0,
     {"route main default via 2001:db8:1::fe dev vmnic1 metric 2000 proto boot"}, set()),
    ("two-defaults", ["network", "ip", "route", "ipv4", "remove", "-n", "default",
                      "-g", "10.2.0.1"], 0,
     {"route main default via 10.2.0.1 dev vmnic1 proto boot"}, set()),
    ("two-defaults", STATIC + ["-i", "br0", "-I", "10.1.0.50", "-N", "255.255.255.0",
                               "-g", "10.1.0.1"], 0,
     {"addr br0 10.1.0.2/24 brd 10.1.0.255"},
     {"addr br0 10.1.0.50/24 brd 10.1.0.255", "state address",
      "state address: {br0} br0 10.1.0.50/24"}),
    ("two-defaults", STATIC + ["-i", "vmnic1", "-I", "10.2.0.2", "-N", "255.255.255.0",
                               "-g", "10.2.0.7"], 0,
     {"route main default via 10.2.0.1 dev vmnic1 proto boot"},
     {"route main default via 10.2.0.7 dev vmnic1 proto static"}),
    ("two-defaults", ["network", "ip", "interface", "ipv6", "set", "-i", "vmnic1", "-r", "false",
                      "-g", "2001:db8:1::7"], 0,
     {"route main default via 2001:db8:1::1 dev vmnic1 metric 1024 proto boot",
      "sysctl net.ipv6.conf.vmnic1.accept_ra=1", "sysctl net.ipv6.conf.vmnic1.autoconf=1"},
     {"route main default via 2001:db8:1::7 dev vmnic1 metric 1024 proto static",
      "sysctl net.ipv6.conf.vmnic1.accept_ra=0", "sysctl net.ipv6.conf.vmnic1.autoconf=0"}),
    ("two-defaults", ["network", "vswitch", "standard", "remove", "-v", "br0"], 1, None, None),
    # Bridges: every port's MTU or none, names and port counts checked first.
    ("bridges", ["network", "vswitch", "standard", "set", "-v", "br1", "-m", "9100"], 1,
     None, None),
    ("bridges", ["network", "vswitch", "standard", "set", "-v", "br1", "-m", "1400",
                 "-c", "listen"], 1, None, None),
    ("bridges", ["network", "vswitch", "standard", "set", "-v", "br1", "-m", "1400"], 0,
     {"link br1 mtu 1500", "link vmnic2 mtu 1500", "link mv0 mtu 1500"},
     {"link br1 mtu 1400", "link vmnic2 mtu 1400", "link mv0 mtu 1400"}),
    ("bridges", ["network", "vswitch", "standard", "add", "-v", "brzzzzzzzzzzzz16"], 1,
     None, None),
    ("bridges", ["network", "vswitch", "standard", "add", "-v", "br2", "-P", "128"], 1, None, None),
    ("bridges", ["network", "vswitch", "standard", "add", "-v", "br2"], 0, set(),
     {"link br2 kind bridge", "link br2 mtu 1500", "link br2 mac *", "link br2 up",
      "link br2 master -", "link br2 stp 0", "sysctl net.ipv*.conf.br2.*"}),
    ("bridges", ["network", "vswitch", "standard", "uplink", "add", "-v", "br0", "-u", "vmnic4"],
     1, None, None),
    ("bridges", ["network", "vswitch", "standard", "uplink", "remove", "-v", "br0", "-u",
                 "vmnic3"], 0,
     {"link vmnic3 master br0", "port vmnic3 master br0"}, {"link vmnic3 master -"}),
    # IPv6 with router advertisements on vmnic1 and off on vmnic2.
    ("ipv6-ra", ["network", "ip", "interface", "ipv6", "address", "remove", "-i", "vmnic1",
                 "-I", "2001:db8:1:0:aa::5/64"], 1, None, None),
    # Down takes the advertised default route along; the refused MTU puts
    # the link back up, and the route with it.
    ("ipv6-ra", ["network", "ip", "interface", "set", "-i", "vmnic1", "-e", "false", "-m",
                 "70000"], 1, None, None),
    ("ipv6-ra", ["network", "ip", "interface", "ipv6", "set", "-i", "vmnic1", "-r", "false"], 0,
     {"sysctl net.ipv6.conf.vmnic1.accept_ra=1", "sysctl net.ipv6.conf.vmnic1.autoconf=1"},
     {"sysctl net.ipv6.conf.vmnic1.accept_ra=0", "sysctl net.ipv6.conf.vmnic1.autoconf=0"}),
    ("ipv6-ra", ["network", "ip", "interface", "ipv6", "set", "-i", "vmnic2", "-r", "true"], 0,
     {"route main default via 2001:db8:2::1 dev vmnic2 metric 1100 proto boot",
      "sysctl net.ipv6.conf.vmnic2.accept_ra=0"},
     {"sysctl net.ipv6.conf.vmnic2.accept_ra=1"}),
    ("ipv6-ra", ["network", "ip", "interface", "ipv6", "set", "-i", "vmnic2", "-e", "false"], 0,
     {"addr vmnic2 2001:db8:2::2/64",
      "route main default via 2001:db8:2::1 dev vmnic2 metric 1100 proto boot",
      "sysctl net.ipv6.conf.vmnic2.disable_ipv6=0"},
     {"sysctl net.ipv6.conf.vmnic2.disable_ipv6=1"}),
]


def skip_reason():
    if os.geteuid() != 0:
        return "building a network namespace lab needs root"
    for tool in ("ip", "bridge", "sysctl"):
        if shutil.which(tool) is None:
            return f"the checks need {tool}"
    return None


def ostracli(ns, *words, formatter=None):
    argv = [OSTRACLI, "--host", f"netns:{ns}"] + (["--formatter", formatter] if formatter else [])
    return nslab.run(argv + list(words), check=False)


def lab(name, shape):
    spec = SHAPES[shape]
    return nslab.Lab(name, spec["lines"], spec.get("files"), spec.get("sysctls", ()))


class LabCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reason = skip_reason()
        if reason:
            raise unittest.SkipTest(reason)

    def name(self, tag):
        return f"lct{os.getpid()}-{tag}"


class Differences(LabCase):
    """The table of cases, each in a lab of its own."""

    def test_each_change_moves_exactly_what_it_names(self):
        for number, (shape, words, status, removed, added) in enumerate(CASES):
            with self.subTest(case=number, shape=shape, command=" ".join(words[2:])):
                with lab(self.name(f"c{number}"), shape) as l:
                    self.check_case(l, words, status, removed, added)

    def check_case(self, l, words, status, removed, added):
        before = nslab.snapshot(l)
        done = ostracli(l.name, *words)
        after = l.settle()
        self.assertEqual(done.returncode, status, done.stderr)
        if status != 0:
            # A refused change: a clear line, and nothing moved at all.
            self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
            self.assertEqual(nslab.difference(before, after, derived=True), (set(), set()))
            return
        indexes = {k["ifname"]: k["ifindex"] for k in l.ip("link", "show")}
        expect = [{line.format(**indexes) for line in lines} for lines in (removed, added)]
        got = nslab.difference(before, after)
        for want, have, sign in zip(expect, got, "-+"):
            unmatched = {line for line in have
                         if not any(fnmatch.fnmatchcase(line, w) for w in want)}
            missing = {w for w in want if not any(fnmatch.fnmatchcase(line, w) for line in have)}
            self.assertEqual((unmatched, missing), (set(), set()), f"lines {sign}")


class Faults(LabCase):
    """What a difference of state cannot show: messages, listings, files, batches."""

    def test_a_refusal_names_the_object_and_the_reason(self):
        with lab(self.name("msg"), "two-defaults") as l:
            cases = [
                (["network", "ip", "route", "ipv4", "add", "-n", "default", "-g", "10.2.0.9"],
                 "The route default via 10.2.0.1 dev vmnic1 exists already"),
                (["network", "ip", "route", "ipv4", "remove", "-n", "10.2.0.0/24", "-g",
                  "0.0.0.0"], "is the kernel's own"),
                (STATIC + ["-i", "vmnic1", "-I", "10.2.0.2", "-N", "255.255.255.0", "-g",
                           "10.9.0.1"], "the gateway 10.9.0.1 is on no subnet of vmnic1"),
                (["network", "vswitch", "standard", "remove", "-v", "br0"],
                 "Unable to remove virtual switch br0: it carries the addresses"),
                (["network", "vswitch", "standard", "set", "-v", "br0", "-c", "listen"],
                 "The CDP status (--cdp-status) listen is not available on a Linux host"),
                (["network", "ip", "netstack", "set", "-N", "defaultTcpipStack", "-m", "100"],
                 "(--maxconn) is not available on a Linux host"),
            ]
            for words, message in cases:
                done = ostracli(l.name, *words)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(message, done.stderr)

    def test_the_address_set_is_the_interfaces_address(self):
        with lab(self.name("addr"), "two-addresses") as l:
            done = ostracli(l.name, *STATIC, "-i", "vmnic1", "-I", "10.2.0.50",
                            "-N", "255.255.255.0")
            self.assertEqual(done.returncode, 0, done.stderr)
            row = json.loads(ostracli(l.name, "network", "ip", "interface", "ipv4", "get",
                                      "-i", "vmnic1", formatter="json").stdout)[0]
            self.assertEqual(row["IPv4 Address"], "10.2.0.50")
            # The kernel lists another address first: the records say which.
            first = l.ip("-4", "address", "show", "vmnic1")[0]["addr_info"][0]["local"]
            self.assertNotEqual(first, "10.2.0.50")

    def test_broadcast_protocol_and_unknown_values_are_the_kernels(self):
        with nslab.Lab(self.name("vals"), veth("vmnic1", "peer1", 1) + veth("vmnic2", "peer2", 2) + [
                "address add 10.66.0.2/24 brd 10.66.0.127 dev vmnic1",
                "route add 10.66.0.0/24 dev vmnic2 proto dhcp metric 50",
                "route add 10.77.0.0/24 via 10.66.0.1 dev vmnic1 proto static",
                "xfrm policy add src 10.66.0.0/24 dst 10.67.0.0/24 proto gre dir out "
                "action block"]) as l:
            row = json.loads(ostracli(l.name, "network", "ip", "interface", "ipv4", "get",
                                      "-i", "vmnic1", formatter="json").stdout)[0]
            self.assertEqual(row["IPv4 Broadcast"], "10.66.0.127")
            # Each route's source is its own protocol, also beside another
            # route of the same network.
            ours = {(r["Network"], r["Interface"], r["Source"]) for r in json.loads(
                ostracli(l.name, "network", "ip", "route", "ipv4", "list", formatter="json").stdout)}
            protocol = {"kernel": "connected", "dhcp": "dhcp"}
            theirs = {(r["dst"].split("/")[0], r["dev"], protocol.get(r["protocol"], "user"))
                      for r in l.ip("-4", "route", "show")}
            self.assertEqual(ours, theirs)
            self.assertIn(("10.66.0.0", "vmnic2", "dhcp"), ours)
            policy = json.loads(ostracli(l.name, "network", "ip", "ipsec", "sp", "list",
                                         formatter="json").stdout)[0]
            self.assertEqual(policy["Protocol"], "")

    def test_an_empty_main_table_is_an_empty_list(self):
        with nslab.Lab(self.name("empty"), ["link set lo down"] + veth("vmnic1", "peer1", 1)) as l:
            for words in (["network", "ip", "route", "ipv4", "list"],
                          ["network", "ip", "interface", "ipv6", "get"],
                          ["network", "ip", "interface", "ipv6", "set", "-i", "vmnic1",
                           "-r", "false"]):
                done = ostracli(l.name, *words, formatter="json")
                self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(json.loads(ostracli(l.name, "network", "ip", "route", "ipv4", "list",
                                                 formatter="json").stdout), [])

    def test_state_lives_apart_from_etc_and_dies_with_its_namespace(self):
        name = self.name("state")
        lines = veth("vmnic0", "peer0", 0) + bridge("br0", 0) + bridge("br2", 2)
        with nslab.Lab(name, lines) as l:
            for words in (["portgroup", "add", "-p", "pgx", "-v", "br2"],
                          ["portgroup", "add", "-p", "pgy", "-v", "br0"]):
                done = ostracli(name, "network", "vswitch", "standard", *words)
                self.assertEqual(done.returncode, 0, done.stderr)
            self.assertFalse(os.path.exists(f"/etc/netns/{name}"))
            self.assertEqual(l.exec("true").stderr, "")
            self.assertTrue(os.path.exists(os.path.join(l.state_dir(), "portgroup")))
            # Records whose bridge is gone are not shown and give way.
            nslab.run(["ip", "-n", name, "link", "del", "br2"])
            groups = json.loads(ostracli(name, "network", "vswitch", "standard", "portgroup",
                                         "list", formatter="json").stdout)
            self.assertEqual([g["Name"] for g in groups], ["pgy"])
            done = ostracli(name, "network", "vswitch", "standard", "portgroup", "add", "-p",
                            "pgx", "-v", "br0")
            self.assertEqual(done.returncode, 0, done.stderr)
            # VLAN ids are refused where the kernel cannot enforce them.
            done = ostracli(name, "network", "vswitch", "standard", "portgroup", "set", "-p",
                            "pgx", "-v", "100")
            self.assertEqual(done.returncode, 1)
            self.assertIn("cannot be enforced", done.stderr)
        # The same name made again inherits nothing.
        with nslab.Lab(name, lines):
            groups = json.loads(ostracli(name, "network", "vswitch", "standard", "portgroup",
                                         "list", formatter="json").stdout)
            self.assertEqual(groups, [])

    def test_records_of_earlier_releases_move_out_of_etc(self):
        name = self.name("old")
        with nslab.Lab(name, bridge("br0", 0)) as l:
            os.makedirs(l.etc)
            with open(f"{l.etc}/ostracli-state", "w") as f:
                f.write("# Kept by ostracli\nportgroup\tbr0\tpg1\t0\nportgroup\tgone\tpg2\t0\n")
            groups = json.loads(ostracli(name, "network", "vswitch", "standard", "portgroup",
                                         "list", formatter="json").stdout)
            self.assertEqual([g["Name"] for g in groups], ["pg1"])
            self.assertEqual(os.listdir(l.etc), [])
            self.assertEqual(l.exec("true").stderr, "")

    def test_files_the_namespace_inherits_and_lines_the_resolver_skips(self):
        name = self.name("files")
        with nslab.Lab(name, veth("vmnic1", "peer1", 1)) as l:
            # Without files of its own the namespace uses the machine's.
            with open("/etc/resolv.conf") as f:
                theirs = [w.split()[1] for w in f.read().splitlines()
                          if w.startswith(("nameserver ", "nameserver\t")) and len(w.split()) > 1]
            listed = json.loads(ostracli(name, "network", "ip", "dns", "server", "list",
                                         formatter="json").stdout)["DNS Servers"]
            self.assertEqual(listed, theirs[:3])
            done = ostracli(name, "network", "ip", "hosts", "add", "-I", "192.0.2.8", "-H",
                            "db.lab")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(l.exec("getent", "hosts", "db.lab").stdout.split()[0], "192.0.2.8")
            self.assertEqual(l.exec("getent", "hosts", "localhost", check=False).returncode, 0)
            with open("/etc/hosts") as f:
                machine = f.read()
            with open(f"/etc/netns/{name}/hosts") as f:
                self.assertEqual(f.read(), machine + "192.0.2.8\tdb.lab\n")
            # Lines the resolver skips are neither listed nor edited.
            with open(f"/etc/netns/{name}/resolv.conf", "w") as f:
                f.write("  nameserver 192.0.2.99\nnameserver 300.1.1.1\nnameserver 192.0.2.1\n"
                        "nameserver 192.0.2.2\nnameserver 192.0.2.3\nnameserver 192.0.2.4\n")
            listed = json.loads(ostracli(name, "network", "ip", "dns", "server", "list",
                                         formatter="json").stdout)["DNS Servers"]
            self.assertEqual(listed, ["192.0.2.1", "192.0.2.2", "192.0.2.3"])
            done = ostracli(name, "network", "ip", "dns", "server", "add", "-s", "192.0.2.5")
            self.assertEqual(done.returncode, 1)
            self.assertIn("uses the first 3 DNS servers only", done.stderr)
            with open(f"/etc/netns/{name}/hosts", "a") as f:
                f.write("999.1.1.1 bad.lab\n")
            hosts = json.loads(ostracli(name, "network", "ip", "hosts", "list",
                                        formatter="json").stdout)
            self.assertNotIn("bad.lab", [h["HostName"] for h in hosts])
            done = ostracli(name, "network", "ip", "hosts", "add", "-I", "127.0.0.5", "-H",
                            "loopy")
            self.assertEqual(done.returncode, 1)

    def test_a_batch_stops_when_its_namespace_is_deleted(self):
        name = self.name("batch")
        l = nslab.Lab(name, veth("vmnic1", "peer1", 1))
        try:
            batch = subprocess.Popen([OSTRACLI, "--host", f"netns:{name}", "--batch", "-",
                                      "--keep-going"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            batch.stdin.write("network nic list\n")
            batch.stdin.flush()
            time.sleep(1)
            nslab.run(["ip", "netns", "del", name])
            batch.stdin.write("network ip dns server add -s 192.0.2.54\n" * 4)
            out, err = batch.communicate(timeout=30)
            self.assertEqual(batch.returncode, 1, err)
            self.assertIn(f"ostracli: -:2: the network namespace {name} is gone", err)
            self.assertIn("1 line applied, 1 failed; stopped at line 2; the host is gone", err)
            self.assertNotIn("no change of the batch was kept", err)
            self.assertFalse(os.path.exists(f"/etc/netns/{name}"))
        finally:
            l.delete()

    def test_netstacks_are_namespaces_on_the_hosts_own(self):
        name = self.name("stack")
        extra = name + "-n1"
        with nslab.Lab(name, []) as l:
            try:
                # On the machine's own namespace netstack add makes a namespace
                # (as ip netns add does) and touches nothing else there.
                # Inside `ip netns exec` the new mount would not reach the
                # machine's /run/netns, so the command runs out here.
                inside = [OSTRACLI, "--host", "linux"]
                done = nslab.run(inside + ["network", "ip", "netstack", "add", "-N", extra],
                                 check=False)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(extra, nslab.run(["ip", "netns", "list"]).stdout.split())
                done = nslab.run(inside + ["network", "ip", "netstack", "remove", "-N", extra],
                                 check=False)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertNotIn(extra, nslab.run(["ip", "netns", "list"]).stdout.split())
                # Outside the machine's first namespace only the allowed
                # algorithms can be set, and only they are offered.
                allowed = l.exec("sysctl", "-n",
                                 "net.ipv4.tcp_allowed_congestion_control").stdout.split()
                available = l.exec("sysctl", "-n",
                                   "net.ipv4.tcp_available_congestion_control").stdout.split()
                refused = [a for a in available if a not in allowed]
                help_text = ostracli(name, "network", "ip", "netstack", "set", "--help").stdout
                for algorithm in refused:
                    self.assertNotIn(f"Set {algorithm} as the algorithm", help_text)
                for algorithm in allowed:
                    self.assertIn(f"Set {algorithm} as the algorithm", help_text)
            finally:
                nslab.run(["ip", "netns", "del", extra], check=False)

    def test_help_and_a_near_miss_name_the_linux_host(self):
        top = nslab.run([OSTRACLI, "--help"]).stdout
        self.assertIn("netns:NAME", top)
        self.assertIn("linux", top)
        done = nslab.run([OSTRACLI, "--host", "linx", "network", "nic", "list"], check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("--host linux", done.stderr)


if __name__ == "__main__":
    OSTRACLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
