#!/usr/bin/env python3
"""A lab namespace captured, made a simulated host, and both hosts listed alike.

Usage: capture_test.py OSTRACLI OSTRAHOST

The lab (veth pairs vmnicN/peerN, a bridge with an uplink and a port group,
IPv4 and IPv6 addresses, routes, a default route, neighbours, an IPsec
policy, /etc/netns/NAME files) is captured with `ostrahost capture`, a
simulated host is made from the description with `ostrahost init --from`,
and every family's JSON listing of the simulated host is compared with the
same listing of the namespace. The differences a capture cannot avoid
(docs/host-state.md, "Capturing a Linux host") are taken out first, each
in one named place below; anything else that differs fails. The namespace
is deleted afterwards, also when a test fails. Without root every test is
skipped with the reason.
"""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nslab  # noqa: E402

OSTRACLI = OSTRAHOST = None
PREFIX = "ostrahost: left at the defaults: "

LAB = [
    "link add vmnic0 type veth peer name peer0",
    "link add vmnic1 type veth peer name peer1",
    "link add br0 type bridge",
    "link set vmnic0 master br0",
    "link set vmnic0 up", "link set peer0 up", "link set br0 up",
    "link set vmnic1 up", "link set peer1 up",
    "link set peer1 mtu 9000",
    "address add 10.1.0.2/24 brd + dev br0",
    "-6 address add 2001:db8::2/64 dev br0 nodad",
    "address add 10.2.0.2/24 brd + dev vmnic1",
    "route add 198.51.100.0/24 via 10.1.0.1",
    "route add default via 10.2.0.1",
    "-6 route add 2001:db8:5::/48 via 2001:db8::1",
    "neigh add 10.1.0.9 lladdr 02:00:00:00:00:09 dev br0",
    "neigh add 10.2.0.7 lladdr 02:00:00:00:00:07 dev vmnic1",
    "-6 neigh add 2001:db8::9 lladdr 02:00:00:00:00:19 dev br0",
    "xfrm policy add src 2001:db8::/64 dst 2001:db8:9::/64 proto tcp dport 22 dir out "
    "action block",
]

#: Families whose listings are compared. An IPv4 address is given its
#: broadcast address (brd +) in the lab: the Linux host shows the one the
#: kernel holds, and 0.0.0.0 where it holds none, which a description
#: cannot say.
FAMILIES = [
    "nic list",
    "ip interface list",
    "ip interface ipv4 get",
    "ip interface ipv6 get",
    "ip interface ipv6 address list",
    "ip route ipv4 list",
    "ip route ipv6 list",
    "ip neighbor list",
    "ip dns server list",
    "ip dns search list",
    "ip hosts list",
    "vswitch standard list",
    "vswitch standard portgroup list",
    "ip netstack list",
    "ip ipsec sp list",
    "ip ipsec sa list",
]

#: Fields a simulated host cannot hold as the Linux host shows them: the
#: switch class names the kind of switch, and a Linux bridge sends no beacons
#: (the simulated host's beacon settings keep their defaults).
UNLIKE = {
    "vswitch standard list": ("Class", "Beacon Interval", "Beacon Threshold"),
}


run = nslab.run


def skip_reason():
    return nslab.skip_reason("ip")


class CaptureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reason = skip_reason()
        if reason:
            raise unittest.SkipTest(reason)
        cls.tmp = tempfile.mkdtemp(prefix="ostra-capture-")
        cls.ns = f"lcap{os.getpid()}"
        cls.lab = None
        try:
            cls.lab = nslab.Lab(cls.ns, LAB, files={
                "resolv.conf": "nameserver 192.0.2.53\nnameserver 2001:db8::53\n"
                               "search lab.example corp.example\n",
                "hosts": "127.0.0.1 localhost\n192.0.2.7 web.lab web\n# kept\n"
                         "2001:db8::7 store.lab\n"})
            cls.linux("vswitch", "standard", "portgroup", "add", "-v", "br0", "-p", "pg-lab")
            cls.description = os.path.join(cls.tmp, "lab.json")
            cls.captured = run([OSTRAHOST, "capture", "--host", "netns:" + cls.ns,
                                "-o", cls.description], check=False)
            cls.sim = os.path.join(cls.tmp, "sim.db")
            cls.made = run([OSTRAHOST, "init", cls.sim, "--from", cls.description], check=False)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.lab:
            cls.lab.delete()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def linux(cls, *words):
        return run([OSTRACLI, "--host", "netns:" + cls.ns, "network", *words])

    def listing(self, host, family):
        done = run([OSTRACLI, "--host", host, "--formatter", "json", "network",
                    *family.split()], check=False)
        self.assertEqual(done.returncode, 0, f"{family} on {host}: {done.stderr}")
        return json.loads(done.stdout)

    def names(self):
        """The Linux host's interface names and the capture's names for them."""
        rows = self.listing("netns:" + self.ns, "ip interface list")
        kept = [row["Name"] for row in rows if row["Name"] != "lo"]
        return {name: "tvk%d" % n for n, name in enumerate(kept)}

    def test_capture_and_init_succeed_and_say_what_was_left_out(self):
        self.assertEqual(self.captured.returncode, 0, self.captured.stderr)
        self.assertEqual(self.captured.stdout, "")
        self.assertEqual(self.made.returncode, 0, self.made.stderr)
        lines = self.captured.stderr.splitlines()
        self.assertTrue(lines and all(line.startswith(PREFIX) for line in lines), lines)
        kinds = [line[len(PREFIX):].split(":")[0] for line in lines]
        self.assertEqual(len(kinds), len(set(kinds)), "a kind is listed twice: %s" % kinds)
        said = self.captured.stderr
        self.assertIn("the loopback interface, which a simulated host does not list: lo", said)
        # vmnic1 is both a NIC and an interface, and br0 has its port's
        # address: the simulated host gives each interface a MAC of its own.
        self.assertRegex(said, r"interface MAC addresses [^\n]*: vmnic1 [0-9a-f:]{17}, "
                               r"br0 [0-9a-f:]{17}\n")
        self.assertIn("VMs and their ports: not read from a Linux host", said)

    def test_stdout_is_the_file(self):
        again = run([OSTRAHOST, "capture", "--host", "netns:" + self.ns])
        with open(self.description) as f:
            self.assertEqual(json.loads(again.stdout), json.load(f))
        self.assertEqual(os.stat(self.description).st_mode & 0o077, 0,
                         "the description may hold keys: only its owner may read it")

    def test_every_family_lists_alike(self):
        self.assertEqual(self.made.returncode, 0, self.made.stderr)
        names = self.names()
        macs = {row["Name"]: row["MAC Address"]
                for row in self.listing("netns:" + self.ns, "nic list")}
        shared = {name for name, mac in
                  ((r["Name"], r["MAC Address"]) for r in
                   self.listing("netns:" + self.ns, "ip interface list"))
                  if mac in macs.values()}

        renamed = {names[name] for name in shared if name in names}

        def normal(family, rows):
            """rows with the differences a capture cannot avoid taken out."""
            def fix(row):
                row = dict(row)
                for field in UNLIKE.get(family, ()):
                    row.pop(field, None)
                if family.startswith("ip "):
                    for field in ("Name", "Interface", "Tvknic"):
                        if row.get(field) in names:
                            row[field] = names[row[field]]
                if family == "ip interface list" and row["Name"] in renamed:
                    row.pop("MAC Address")
                return row
            if isinstance(rows, dict):
                return fix(rows)
            rows = [fix(r) for r in rows if r.get("Name", r.get("Interface")) != "lo"]
            # The hosts list rows in their own orders (the simulated host
            # lists an interface's own subnet first); the rows must match.
            return sorted(rows, key=lambda r: json.dumps(r, sort_keys=True))

        for family in FAMILIES:
            with self.subTest(family=family):
                real = normal(family, self.listing("netns:" + self.ns, family))
                simulated = normal(family, self.listing(self.sim, family))
                self.assertEqual(simulated, real)

    def test_the_lab_reached_the_listings(self):
        # The comparison above would pass on two empty hosts: the lab's
        # objects must be in the simulated host.
        routes = self.listing(self.sim, "ip route ipv4 list")
        self.assertIn(("default", "10.2.0.1"), {(r["Network"], r["Gateway"]) for r in routes})
        groups = self.listing(self.sim, "vswitch standard portgroup list")
        self.assertEqual([g["Name"] for g in groups], ["pg-lab"])
        policies = self.listing(self.sim, "ip ipsec sp list")
        self.assertEqual(len(policies), 1)
        neighbours = self.listing(self.sim, "ip neighbor list")
        self.assertEqual(sorted(n["Neighbor"] for n in neighbours),
                         ["10.1.0.9", "10.2.0.7", "2001:db8::9"])
        servers = self.listing(self.sim, "ip dns server list")
        self.assertEqual(servers["DNS Servers"], ["192.0.2.53", "2001:db8::53"])


class RefusalTest(unittest.TestCase):
    def setUp(self):
        reason = skip_reason()
        if reason:
            self.skipTest(reason)
        self.tmp = tempfile.mkdtemp(prefix="ostra-capture-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_a_missing_namespace_is_one_line_and_keeps_the_old_file(self):
        target = os.path.join(self.tmp, "out.json")
        with open(target, "w") as f:
            f.write("the capture before\n")
        done = run([OSTRAHOST, "capture", "--host", "netns:no-such-capture-ns", "-o", target],
                   check=False)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, "", "ostrahost: the network namespace no-such-capture-ns does not "
                                 "exist\n"))
        with open(target) as f:
            self.assertEqual(f.read(), "the capture before\n")
        self.assertEqual(os.listdir(self.tmp), ["out.json"])

    def test_a_simulated_host_and_a_missing_host_are_refused(self):
        done = run([OSTRAHOST, "capture", "--host", os.path.join(self.tmp, "h.db")], check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("capture reads a real host", done.stderr)
        done = run([OSTRAHOST, "capture"], check=False)
        self.assertEqual((done.returncode, done.stderr),
                         (2, "ostrahost: capture takes --host linux or --host netns:NAME\n"
                             "see ostrahost --help\n"))

    def test_an_unwritable_output_is_one_line_and_no_file(self):
        target = os.path.join(self.tmp, "missing-dir", "out.json")
        done = run([OSTRAHOST, "capture", "--host", "linux", "-o", target], check=False)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
        self.assertFalse(os.path.exists(os.path.dirname(target)))

    def test_without_the_right_to_enter_the_namespace_is_one_line(self):
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv is missing")
        drop = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                "--bounding-set=-all"]
        reach = run(drop + [OSTRAHOST, "--version"], check=False)
        if reach.returncode != 0:
            self.skipTest(f"the build at {os.path.dirname(OSTRAHOST)} is out of reach of an "
                          f"unprivileged user: {reach.stderr.strip()}")
        ns = f"lcap{os.getpid()}-priv"
        with nslab.Lab(ns, ["link add vmnic0 type veth peer name peer0"]):
            done = run(drop + [OSTRAHOST, "capture", "--host", "netns:" + ns], check=False)
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
        self.assertIn("permission denied", done.stderr)


if __name__ == "__main__":
    OSTRACLI, OSTRAHOST = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
