#!/usr/bin/env python3
"""The example playbook against two throwaway network namespaces
(host: netns:NAME), each with a bridge br0 and an uplink: check mode changes
nothing, the real run adds the port group and the DNS server to both, a third
run changes nothing; a failed line keeps the lines before it (a Linux host
has no transactions) and the task says so. The kernel's state is read with `ip -json` and the
namespace's own files, never with ostracli. Root only; the namespaces, their
files and their ostracli records are deleted whatever happens.

    netns_test.py OSTRACLI
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "linux"))
import ansible_env as A  # noqa: E402
import nslab  # noqa: E402

BOOK = os.path.join(A.EXAMPLES, "site.yml")
LAB = ["link add vmnic0 type veth peer name peer0", "link add br0 type bridge",
       "link set vmnic0 master br0", "link set vmnic0 up", "link set peer0 up",
       "link set br0 up", "addr add 10.1.0.2/24 dev br0"]


def kernel(lab):
    """What the kernel holds of the namespace: links with their master and
    state, addresses and routes, as `ip -json` gives them."""
    links = sorted((l["ifname"], l.get("master", ""), "UP" in l["flags"], l["mtu"])
                   for l in lab.ip("link", "show"))
    addrs = sorted((l["ifname"], a["local"], a["prefixlen"])
                   for l in lab.ip("address", "show") for a in l.get("addr_info", []))
    routes = sorted(json.dumps(r, sort_keys=True) for r in lab.ip("route", "show"))
    return links, addrs, routes


class NetnsPlaybookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="ostra-netns-play-")
        cls.labs = []
        try:
            for i in (1, 2):
                cls.labs.append(nslab.Lab("ostraplay%d-%d" % (os.getpid(), i), LAB,
                                          files={"resolv.conf": "nameserver 192.0.2.1\n"}))
        except BaseException:
            cls.tearDownClass()
            raise
        lines = ["ostra:", "  vars:", "    ansible_connection: local",
                 "    ostracli_path: %s" % OSTRACLI, "    ostra_vswitch: br0",
                 # This kernel's bridges filter no VLANs, so a port group
                 # here can only have VLAN 0 (the Linux host refuses others).
                 "    ostra_vlan: 0", "  hosts:"]
        for lab in cls.labs:
            lines.append("    %s: {ostra_host: \"netns:%s\"}" % (lab.name, lab.name))
        cls.inventory = os.path.join(cls.tmp, "inventory.yml")
        with open(cls.inventory, "w") as f:
            f.write("\n".join(lines) + "\n")
        print("port groups take VLAN 0 here: the kernel has no bridge VLAN filtering")

    @classmethod
    def tearDownClass(cls):
        for lab in cls.labs:
            lab.delete()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def resolv(self, lab):
        with open(os.path.join(lab.etc, "resolv.conf")) as f:
            return f.read()

    def portgroups(self, lab):
        path = os.path.join(lab.state_dir(), "portgroup")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            rows = [line.rstrip("\n").split("\t") for line in f]
        # bridge index, bridge name, port group name, VLAN id
        return [row[1:] for row in rows if len(row) == 4]

    def run_book(self, *options):
        status, out = A.playbook(self.tmp, self.inventory, BOOK, *options)
        self.assertEqual(status, 0, json.dumps(out["stats"]))
        return A.task_results(out, "Port group and DNS server"), \
            A.task_results(out, "Gather the network")

    def test_check_apply_again(self):
        before = dict((lab.name, kernel(lab)) for lab in self.labs)

        applied, facts = self.run_book("--check", "--diff")
        for lab in self.labs:
            self.assertTrue(applied[lab.name]["changed"])
            self.assertIn("dns.servers defaultTcpipStack 192.0.2.53",
                          applied[lab.name]["diff"]["after"])
            seen = facts[lab.name]["ansible_facts"]["ostra_network"]
            self.assertEqual(seen["dns"]["servers"], ["192.0.2.1"])
            self.assertEqual([s["name"] for s in seen["switches"]], ["br0"])
            self.assertEqual(self.resolv(lab), "nameserver 192.0.2.1\n")
            self.assertEqual(self.portgroups(lab), [])
            self.assertEqual(kernel(lab), before[lab.name])

        applied, _ = self.run_book()
        for lab in self.labs:
            self.assertTrue(applied[lab.name]["changed"])
            self.assertEqual(applied[lab.name]["applied"], 2)
            self.assertEqual(self.resolv(lab), "nameserver 192.0.2.1\nnameserver 192.0.2.53\n")
            self.assertEqual(self.portgroups(lab), [["br0", "Backup", "0"]])
            # A port group and a DNS server are no kernel objects: links,
            # addresses and routes are as they were.
            self.assertEqual(kernel(lab), before[lab.name])

        applied, facts = self.run_book()
        for lab in self.labs:
            self.assertFalse(applied[lab.name]["changed"])
            seen = facts[lab.name]["ansible_facts"]["ostra_network"]
            self.assertEqual([(p["name"], p["virtual_switch"], p["vlan_id"])
                              for p in seen["portgroups"]], [("Backup", "br0", 0)])
            self.assertEqual(self.resolv(lab), "nameserver 192.0.2.1\nnameserver 192.0.2.53\n")

    def test_line_by_line_keeps_the_lines_before_a_failure(self):
        lab = self.labs[1]
        book = os.path.join(self.tmp, "failing.yml")
        with open(book, "w") as f:
            f.write(json.dumps([{"hosts": lab.name, "gather_facts": False, "tasks": [{
                "name": "state", "ostra.network.state": {
                    "ostracli_path": OSTRACLI, "host": "netns:" + lab.name,
                    "config": {"vswitches": [{"name": "br0", "portgroups": [{"name": "Kept"}]},
                                             {"name": "nosuch", "portgroups": [{"name": "B"}]}]}
                }}]}]))
        before = kernel(lab)
        status, out = A.playbook(self.tmp, self.inventory, book)
        result = A.task_results(out, "state")[lab.name]
        self.assertEqual(status, 2)
        self.assertEqual((result["failed_line"], result["applied"], result["changed"]),
                         (2, 1, True))
        self.assertIn("the lines before it were kept", result["msg"])
        self.assertIn(["br0", "Kept", "0"], self.portgroups(lab))
        self.assertNotIn("B", [row[1] for row in self.portgroups(lab)])
        self.assertEqual(kernel(lab), before)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: netns_test.py OSTRACLI")
    OSTRACLI = os.path.abspath(sys.argv[1])
    if not shutil.which("ansible-playbook"):
        A.skip("ansible-playbook is not installed")
    if os.geteuid() != 0:
        A.skip("network namespaces need root")
    probe = subprocess.run(["ip", "netns", "list"], capture_output=True)
    if probe.returncode != 0:
        A.skip("ip netns does not work here")
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
