#!/usr/bin/env python3
"""A fleet of 20 simulated hosts driven by the example playbook with
ansible_connection=local and 10 forks, one host without its state file:

1. --check --diff: every host but the broken one reports a change and
   shows it as a diff; no host changes (the exports are the same after);
2. for real: changed on the 19, and what changed is the port group with its
   VLAN and the DNS server;
3. again: changed on none.

The broken host fails in every run with ostracli's message; the others go on.
Each run must take under 60 s: its processor time always, its wall time when
the machine is not busier than its processors (other work on a shared
machine stretches wall time without costing the run anything). Prints the
time of each run and the share of it spent in ostracli.

    fleet_test.py OSTRACLI OSTRAHOST
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ansible_env as A  # noqa: E402

HOSTS = 20
BROKEN = "sim13"
BOOK = os.path.join(A.EXAMPLES, "site.yml")


class FleetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="ostra-fleet-")
        cls.timings = []
        try:
            cls.make_hosts()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def make_hosts(cls):
        cls.names = ["sim%02d" % i for i in range(1, HOSTS + 1)]
        cls.paths = {}
        lines = ["ostra:", "  vars:", "    ansible_connection: local",
                 "    ostracli_path: %s" % OSTRACLI, "  hosts:"]
        for name in cls.names:
            path = os.path.join(cls.tmp, name + ".db")
            cls.paths[name] = path
            if name != BROKEN:
                subprocess.run([OSTRAHOST, "init", path, "--profile", "demo"], check=True)
            lines.append("    %s: {ostra_host: %s}" % (name, json.dumps(path)))
        cls.inventory = os.path.join(cls.tmp, "inventory.yml")
        with open(cls.inventory, "w") as f:
            f.write("\n".join(lines) + "\n")

    @classmethod
    def tearDownClass(cls):
        for what, wall, share, runs, cpu, load in cls.timings:
            print("%-6s %5.1f s for %d hosts (%.1f s of processor time, load average %.1f"
                  "%s); ostracli %.2f s in %d runs (%.1f %% of the wall time)"
                  % (what, wall, HOSTS, cpu, load,
                     "" if load < os.cpu_count() else ": wall time not held to 60 s",
                     share, runs, 100 * share / wall))
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def export(self, name):
        return subprocess.run([OSTRAHOST, "export", "--host", self.paths[name]], check=True,
                              capture_output=True, text=True).stdout

    def run_book(self, what, *options):
        load = os.getloadavg()[0]
        used = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        status, out = A.playbook(self.tmp, self.inventory, BOOK, *options)
        wall = time.monotonic() - start
        now = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (now.ru_utime - used.ru_utime) + (now.ru_stime - used.ru_stime)
        share, runs = 0.0, 0
        for task in ("Gather the network", "Port group and DNS server"):
            for result in A.task_results(out, task).values():
                share += result.get("ostracli_seconds", 0)
                runs += 1
        self.timings.append((what, wall, share, runs, cpu, load))
        self.assertEqual(status, 2, "a failed host makes ansible-playbook end with 2")
        stats = out["stats"]
        self.assertEqual(sorted(stats), sorted(self.names))
        for name in self.names:
            self.assertEqual(stats[name]["failures"], 1 if name == BROKEN else 0, name)
        broken = A.task_results(out, "Gather the network")[BROKEN]
        self.assertIn("no host state at %s" % self.paths[BROKEN], broken["msg"])
        self.assertEqual(broken["rc"], 1)
        # The processor time of the whole run (Ansible, its workers, the
        # modules and ostracli) is what the run costs; its wall time is that
        # only on a machine no one else keeps busy.
        self.assertLess(cpu, 60, "the fleet run used %.1f s of processor time" % cpu)
        if load < os.cpu_count():
            self.assertLess(wall, 60, "the fleet run took %.1f s" % wall)
        return out

    def test_check_then_apply_then_nothing(self):
        good = [n for n in self.names if n != BROKEN]
        before = dict((n, self.export(n)) for n in good)

        out = self.run_book("check", "--check", "--diff")
        applied = A.task_results(out, "Port group and DNS server")
        for name in good:
            self.assertTrue(applied[name]["changed"], name)
            diff = applied[name]["diff"]["after"]
            self.assertIn('vswitches.portgroups Backup: {"name":"Backup","vswitch":"coreSwitch",'
                          '"vlanId":310}', diff)
            self.assertIn("dns.servers defaultTcpipStack 192.0.2.53", diff)
            self.assertEqual(self.export(name), before[name], "check mode changed " + name)

        out = self.run_book("apply")
        applied = A.task_results(out, "Port group and DNS server")
        facts = A.task_results(out, "Gather the network")
        for name in good:
            self.assertTrue(applied[name]["changed"], name)
            self.assertEqual(applied[name]["applied"], 3)
            # The facts are those of the host before the change.
            seen = facts[name]["ansible_facts"]["ostra_network"]
            self.assertEqual(seen["dns"]["servers"], ["10.20.0.53", "10.20.1.53"])
            self.assertNotIn("Backup", [p["name"] for p in seen["portgroups"]])
            host = json.loads(self.export(name))
            core = [s for s in host["vswitches"] if s["name"] == "coreSwitch"][0]
            self.assertIn({"name": "Backup", "vlanId": 310},
                          [dict((k, p[k]) for k in ("name", "vlanId") if k in p)
                           for p in core["portgroups"]])
            dns = [d for d in host["dns"] if d.get("netstack", "defaultTcpipStack")
                   == "defaultTcpipStack"][0]
            self.assertEqual(dns["servers"], ["10.20.0.53", "10.20.1.53", "192.0.2.53"])
        after = dict((n, self.export(n)) for n in good)

        out = self.run_book("again")
        applied = A.task_results(out, "Port group and DNS server")
        for name in good:
            self.assertFalse(applied[name]["changed"], name)
            self.assertEqual(applied[name]["commands"], [])
            self.assertEqual(self.export(name), after[name], name)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: fleet_test.py OSTRACLI OSTRAHOST")
    OSTRACLI, OSTRAHOST = (os.path.abspath(p) for p in sys.argv[1:3])
    if not shutil.which("ansible-playbook"):
        A.skip("ansible-playbook is not installed (scripts/install-deps.sh test installs "
               "ansible-core)")
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
