#!/usr/bin/env python3
"""--may-exist, --if-exists, --quiet and --dry-run on the Linux host.

Usage: ensure_test.py OSTRACLI

Each row of ADDS is an add the Linux host makes, the remove that takes it
back and, where the object has values besides its identity, an add of the
same object with other values (and a command run first, "setup"). Every row
runs in a throwaway namespace of its own, and the same checks apply to every
row, against the namespace's whole state read with ip, bridge, sysctl, nft
and the files (nslab.snapshot, never ostracli):

- --dry-run of the add exits 0, prints its steps, and moves nothing (the
  kernel, the files and ostracli's own records alike);
- the add moves something; --may-exist of it again succeeds silently and
  moves nothing; with other values it is refused naming what differs;
- --dry-run of the remove moves nothing; the remove with -q prints nothing;
  --if-exists of it again succeeds silently and moves nothing.

Without root every test is skipped with the reason.
"""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nslab  # noqa: E402

OSTRACLI = None

LINES = [
    "link add vmnic1 address 02:00:00:00:01:01 type veth peer name peer1 address 02:00:00:00:01:02",
    "link add vmnic2 address 02:00:00:00:02:01 type veth peer name peer2 address 02:00:00:00:02:02",
    "link set vmnic1 up", "link set peer1 up", "link set vmnic2 up", "link set peer2 up",
    "address add 10.2.0.2/24 brd + dev vmnic1",
    "route add default via 10.2.0.1 dev vmnic1",
    "link add br0 address 02:00:00:00:00:30 type bridge", "link set br0 up",
    "link add br1 address 02:00:00:00:00:31 type bridge", "link set br1 up",
]
FILES = {"resolv.conf": "nameserver 192.0.2.53\nsearch lab.example\n",
         "hosts": "127.0.0.1 localhost\n10.2.0.40 files.lab.example files\n"}

ADDS = [
    {"add": "ip dns server add -s 192.0.2.54", "remove": "ip dns server remove -s 192.0.2.54"},
    {"add": "ip dns search add -d trust.example", "remove": "ip dns search remove -d trust.example"},
    {"add": "ip hosts add -I 10.2.0.41 -H host-t -A alias-one",
     "remove": "ip hosts remove -I 10.2.0.41 -H host-t",
     "differ": "ip hosts add -I 10.2.0.41 -H host-t -A alias-two"},
    {"add": "ip route ipv4 add -n 198.51.100.0/24 -g 10.2.0.254",
     "remove": "ip route ipv4 remove -n 198.51.100.0/24 -g 10.2.0.254",
     "differ": "ip route ipv4 add -n 198.51.100.0/24 -g 10.2.0.1"},
    {"add": "vswitch standard add -v swT", "remove": "vswitch standard remove -v swT"},
    {"add": "vswitch standard uplink add -v br0 -u vmnic2",
     "remove": "vswitch standard uplink remove -v br0 -u vmnic2",
     "differ": "vswitch standard uplink add -v br1 -u vmnic2"},
    {"add": "vswitch standard portgroup add -p pgT -v br0",
     "remove": "vswitch standard portgroup remove -p pgT -v br0",
     "differ": "vswitch standard portgroup add -p pgT -v br1"},
    # IPsec states need the kernel's ESP support, which the lab kernels lack:
    # a taken SA name is checked on records (tests/linux/host/ModelTest.cpp).
    {"add": "ip ipsec sp add --sp-name spT --sp-source 2001:db8::/64 --sp-destination "
            "2001:db8:1::/64 --source-port 0 --destination-port 0 --action none",
     "remove": "ip ipsec sp remove --sp-name spT",
     "differ": "ip ipsec sp add --sp-name spT --sp-source 2001:db8::/64 --sp-destination "
               "2001:db8:1::/64 --source-port 0 --destination-port 0 --action discard"},
    {"setup": "firewall load", "firewall": True,
     "add": "firewall ruleset allowedip add -r shellAccess -i 10.9.0.0/24",
     "remove": "firewall ruleset allowedip remove -r shellAccess -i 10.9.0.0/24"},
    {"setup": "firewall load", "firewall": True,
     "add": "firewall ruleset allowedip add -r shellAccess -i 2001:db8:9::7",
     "remove": "firewall ruleset allowedip remove -r shellAccess -i 2001:db8:9::7"},
]
# A firewall ruleset's clients are counted, not named (each add is one more),
# so no add of one exists already; their remove is checked with the Linux
# firewall's other changes (firewall_test.py).

CATALOGUE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform",
                         "hostctl", "linux", "firewall.d")


def skip_reason():
    if os.geteuid() != 0:
        return "building a network namespace lab needs root"
    return None


def firewall_skip_reason():
    if shutil.which("nft") is None:
        return "the firewall rows need nft (Debian package nftables)"
    return None


class Ensure(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reason = skip_reason()
        if reason:
            raise unittest.SkipTest(reason)

    def cli(self, lab, words, *options):
        argv = [OSTRACLI, "--host", f"netns:{lab.name}", *options, "network", *words.split()]
        return nslab.run(argv, check=False, env=dict(os.environ, OSTRACLI_FIREWALL_DIR=CATALOGUE))

    def unmoved(self, lab, before, what):
        after = lab.settle()
        self.assertEqual(nslab.difference(before, after, derived=True), (set(), set()), what)

    def test_every_add_and_remove(self):
        for number, row in enumerate(ADDS):
            with self.subTest(add=row["add"]):
                if row.get("firewall") and firewall_skip_reason():
                    self.skipTest(firewall_skip_reason())
                with nslab.Lab(f"ens{os.getpid()}-{number}", LINES, FILES,
                               ipsec_nft=True) as lab:
                    self.check_row(lab, row)

    def check_row(self, lab, row):
        if "setup" in row:
            done = self.cli(lab, row["setup"])
            self.assertEqual(done.returncode, 0, done.stderr)
        before = lab.settle()
        done = self.cli(lab, row["add"], "--dry-run")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.strip(), "a dry run of an add lists its steps")
        self.assertNotEqual(done.stdout.strip(), "true")
        self.unmoved(lab, before, "a dry run of an add moved something")

        done = self.cli(lab, row["add"])
        self.assertEqual((done.returncode, done.stdout.strip()), (0, "true"), done.stderr)
        added = lab.settle()
        self.assertNotEqual(nslab.difference(before, added), (set(), set()))

        done = self.cli(lab, row["add"], "--may-exist")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        self.unmoved(lab, added, "--may-exist moved something")
        if "differ" in row:
            done = self.cli(lab, row["differ"], "--may-exist")
            self.assertEqual(done.returncode, 1, done.stdout)
            self.assertRegex(done.stderr.strip(), r"\((its|it) [^)]+\)$")
            self.unmoved(lab, added, "a refused --may-exist moved something")

        done = self.cli(lab, row["remove"], "--dry-run")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.strip())
        self.unmoved(lab, added, "a dry run of a remove moved something")

        done = self.cli(lab, row["remove"], "-q")
        self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)
        removed = lab.settle()
        moved = nslab.difference(before, removed)
        if row.get("firewall"):
            # The firewall's state file records a ruleset's list once it is
            # changed, then appends each change to it (docs/linux-firewall.md):
            # nftables holds what the remove took back.
            moved = tuple({line for line in side if not line.startswith("state firewall")}
                          for side in moved)
        self.assertEqual(moved, (set(), set()), "the remove took back what the add made")
        done = self.cli(lab, row["remove"], "--if-exists")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        self.unmoved(lab, removed, "--if-exists moved something")
        # Without the option the same remove is the refusal it always was.
        done = self.cli(lab, row["remove"])
        self.assertEqual(done.returncode, 1)

    def test_a_dry_run_keeps_its_status_and_with_atomic_is_a_dry_run(self):
        with nslab.Lab(f"ens{os.getpid()}-s", LINES, FILES) as lab:
            before = lab.settle()
            # A refusal is the real run's refusal, with its status.
            real = self.cli(lab, "vswitch standard uplink add -v br0 -u nosuch")
            dry = self.cli(lab, "vswitch standard uplink add -v br0 -u nosuch", "--dry-run")
            self.assertEqual((dry.returncode, dry.stderr), (real.returncode, real.stderr))
            self.assertEqual(dry.returncode, 1)
            # --atomic with --dry-run is the dry run (the Linux host refuses
            # --atomic alone); JSON for scripts.
            done = self.cli(lab, "vswitch standard add -v swT", "--dry-run", "--atomic",
                            "--formatter", "json")
            self.assertEqual(done.returncode, 0, done.stderr)
            import json
            report = json.loads(done.stdout)
            self.assertTrue(any("swT" in step for step in report["steps"]), report)
            self.unmoved(lab, before, "a dry run with --atomic moved something")

    def test_a_batch_dry_run_prints_every_line_and_keeps_nothing(self):
        with nslab.Lab(f"ens{os.getpid()}-b", LINES, FILES) as lab:
            before = lab.settle()
            batch = "\n".join(["network vswitch standard add -v swT",
                               "network ip dns server add -s 192.0.2.77",
                               "network ip route ipv4 add -n 198.51.100.0/24 -g 10.2.0.254"])
            done = nslab.run([OSTRACLI, "--host", f"netns:{lab.name}", "--dry-run", "--batch", "-"],
                             check=False, input=batch)
            self.assertEqual(done.returncode, 0, done.stderr)
            for word in ("swT", "192.0.2.77", "198.51.100.0/24"):
                self.assertIn(word, done.stdout)
            self.unmoved(lab, before, "a batch dry run moved something")


if __name__ == "__main__":
    OSTRACLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
