#!/usr/bin/env python3
"""ostra.network.command through Ansible, first against fake ostracli
programs that answer a dry run with a given change report (so the module's
contract is checked whatever the ostracli at hand can do), then against the
real ostracli on a simulated host where it has --dry-run (skipped with the
reason otherwise); and ostra.network.state failing midway on a simulated
host: the atomic batch keeps nothing and the task names the line.

    command_test.py OSTRACLI OSTRAHOST
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ansible_env as A  # noqa: E402

# Each fake: what a dry run prints, what a real run prints, its status and
# its standard error.
CHANGE = {"changes": [{"op": "modify", "kind": "nics", "key": "vmnic1", "field": "adminUp",
                       "before": "true", "after": "false"}]}
FAKES = {
    "change": (json.dumps(CHANGE), "true", 0, ""),
    "steps": ('{"steps":["ip link set vmnic1 down"]}', "true", 0, ""),
    "none": ("{}", "true", 0, ""),
    "failing": ("true", "", 1, "ostracli: -:2: Unable to find a virtual switch with name nosuch\n"
                "ostracli: -: 1 lines applied, 1 failed; stopped at line 2\n"),
    "garbage": ('{"changes":[{"op":"ad', "", 0, "terminate called after throwing\n"),
}

PLAY = """
- hosts: fakes
  gather_facts: false
  tasks:
    - name: check
      ostra.network.command:
        ostracli_path: "{{ dir }}/change"
        host: /h.db
        argv: [network, nic, down, -n, vmnic1]
      check_mode: true
      diff: true
    - name: change
      ostra.network.command:
        ostracli_path: "{{ dir }}/change"
        host: /h.db
        if_exists: true
        argv: [network, nic, down, -n, vmnic1]
    - name: steps
      ostra.network.command:
        ostracli_path: "{{ dir }}/steps"
        host: netns:lab
        argv: [network, nic, down, -n, vmnic1]
      diff: true
    - name: none
      ostra.network.command:
        ostracli_path: "{{ dir }}/none"
        may_exist: true
        argv: [network, nic, down, -n, vmnic1]
    - name: failing
      ostra.network.command:
        ostracli_path: "{{ dir }}/failing"
        batch:
          - network nic up -n vmnic0
          - [network, vswitch, standard, portgroup, add, -p, A B, -v, nosuch]
      ignore_errors: true
    - name: garbage
      ostra.network.command:
        ostracli_path: "{{ dir }}/garbage"
        argv: [network, nic, list]
      ignore_errors: true
    - name: missing
      ostra.network.command:
        ostracli_path: "{{ dir }}/nonexistent"
        argv: [network, nic, list]
      ignore_errors: true
    - name: smuggled
      ostra.network.command:
        ostracli_path: "{{ dir }}/change"
        batch: ["network nic list\\nnetwork nic down -n vmnic0"]
      ignore_errors: true
"""


def write_fake(path, dry, real, status, err):
    """A shell script that logs its arguments and answers as told."""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                "printf '%%s\\n' \"$*\" >> %s.log\n"
                "case \" $* \" in *' --dry-run '*) printf '%%s\\n' %s ;; *) printf '%%s\\n' %s ;; esac\n"
                "printf '%%s' %s >&2\n"
                "exit %d\n" % (path, shq(dry), shq(real), shq(err), status))
    os.chmod(path, stat.S_IRWXU)


def shq(text):
    return "'" + text.replace("'", "'\\''") + "'"


class CommandModuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="ostra-command-")
        cls.dir = os.path.join(cls.tmp, "fakes")
        os.makedirs(cls.dir)
        for name, (dry, real, status, err) in FAKES.items():
            write_fake(os.path.join(cls.dir, name), dry, real, status, err)
        inventory = os.path.join(cls.tmp, "inventory.yml")
        with open(inventory, "w") as f:
            f.write("fakes:\n  hosts:\n    fake: {ansible_connection: local, dir: %s}\n"
                    % json.dumps(cls.dir))
        book = os.path.join(cls.tmp, "play.yml")
        with open(book, "w") as f:
            f.write(PLAY)
        try:
            cls.status, cls.out = A.playbook(cls.tmp, inventory, book)
        except BaseException:
            # tearDownClass does not run when setUpClass fails.
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def result(self, task):
        return A.task_results(self.out, task)["fake"]

    def calls(self, fake):
        path = os.path.join(self.dir, fake + ".log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def test_changed_exactly_when_the_dry_run_reports_a_change(self):
        check = self.result("check")
        self.assertTrue(check["changed"])
        self.assertEqual(check["changes"], CHANGE["changes"])
        self.assertEqual(check["diff"]["before"], "nics vmnic1 adminUp: true\n")
        self.assertEqual(check["diff"]["after"], "nics vmnic1 adminUp: false\n")
        change = self.result("change")
        self.assertTrue(change["changed"])
        self.assertEqual(change["output"], [True])
        # check: the dry run alone; change: the dry run, then the real one.
        self.assertEqual(self.calls("change")[:3], [
            "--formatter json --host /h.db --dry-run --atomic network nic down -n vmnic1",
            "--formatter json --host /h.db --dry-run --if-exists --atomic network nic down -n vmnic1",
            "--formatter json --host /h.db --if-exists --atomic network nic down -n vmnic1"])
        steps = self.result("steps")
        self.assertTrue(steps["changed"])
        self.assertEqual(steps["diff"]["after"], "step: ip link set vmnic1 down\n")
        self.assertEqual(self.calls("steps")[0], "--formatter json --host netns:lab --dry-run "
                                                 "network nic down -n vmnic1")
        none = self.result("none")
        self.assertFalse(none["changed"])
        self.assertEqual(self.calls("none"), ["--formatter json --dry-run --may-exist --atomic "
                                              "network nic down -n vmnic1"])

    def test_failures_carry_ostracli_message_status_and_line(self):
        failing = self.result("failing")
        self.assertTrue(failing["failed"])
        self.assertEqual(failing["rc"], 1)
        self.assertEqual(failing["failed_line"], 2)
        self.assertEqual(failing["failed_command"],
                         "network vswitch standard portgroup add -p 'A B' -v nosuch")
        self.assertIn("Unable to find a virtual switch with name nosuch", failing["msg"])
        self.assertFalse(failing["changed"])
        garbage = self.result("garbage")
        self.assertTrue(garbage["failed"])
        self.assertIn("not JSON", garbage["msg"])
        self.assertIn("terminate called after throwing", garbage["msg"])
        for task in ("failing", "garbage", "missing", "smuggled"):
            self.assertNotIn("Traceback", json.dumps(self.result(task)), task)
        self.assertIn("not installed", self.result("missing")["msg"])
        smuggled = self.result("smuggled")
        self.assertIn("line break", smuggled["msg"])
        self.assertEqual(self.calls("change")[3:], [], "a refused batch still ran ostracli")


class StateFailsMidwayTest(unittest.TestCase):
    def test_an_atomic_batch_keeps_nothing_and_names_the_line(self):
        tmp = tempfile.mkdtemp(prefix="ostra-state-fail-")
        self.addCleanup(shutil.rmtree, tmp, True)
        host = os.path.join(tmp, "h.db")
        subprocess.run([OSTRAHOST, "init", host, "--profile", "demo"], check=True)
        inventory = os.path.join(tmp, "inventory.yml")
        with open(inventory, "w") as f:
            f.write("all:\n  hosts:\n    h: {ansible_connection: local}\n")
        book = os.path.join(tmp, "play.yml")
        with open(book, "w") as f:
            f.write(json.dumps([{"hosts": "all", "gather_facts": False, "tasks": [{
                "name": "state", "ostra.network.state": {
                    "ostracli_path": OSTRACLI, "host": host,
                    "config": {"vswitches": [
                        {"name": "coreSwitch", "portgroups": [{"name": "A", "vlanId": 7}]},
                        {"name": "nosuch", "portgroups": [{"name": "B"}]}],
                        "dns": [{"servers": ["192.0.2.53"]}]}}}]}]))
        before = subprocess.run([OSTRAHOST, "export", "--host", host], check=True,
                                capture_output=True, text=True).stdout
        status, out = A.playbook(tmp, inventory, book)
        result = A.task_results(out, "state")["h"]
        self.assertEqual(status, 2)
        self.assertEqual(result["failed_line"], 3)
        self.assertEqual(result["failed_command"],
                         "network vswitch standard portgroup add --portgroup-name B "
                         "--vswitch-name nosuch")
        self.assertIn("line 3", result["msg"])
        self.assertIn("nothing was kept", result["msg"])
        self.assertEqual((result["applied"], result["changed"]), (0, False))
        after = subprocess.run([OSTRAHOST, "export", "--host", host], check=True,
                               capture_output=True, text=True).stdout
        self.assertEqual(after, before)


class RealOstracliTest(unittest.TestCase):
    def test_a_nic_taken_down_once(self):
        usage = subprocess.run([OSTRACLI, "--help"], capture_output=True, text=True).stdout
        if "--dry-run" not in usage:
            self.skipTest("this ostracli has no --dry-run yet (not in ostracli --help)")
        tmp = tempfile.mkdtemp(prefix="ostra-command-real-")
        self.addCleanup(shutil.rmtree, tmp, True)
        host = os.path.join(tmp, "h.db")
        subprocess.run([OSTRAHOST, "init", host, "--profile", "demo"], check=True)
        inventory = os.path.join(tmp, "inventory.yml")
        with open(inventory, "w") as f:
            f.write("all:\n  hosts:\n    h: {ansible_connection: local, ostra_host: %s}\n"
                    % json.dumps(host))
        book = os.path.join(tmp, "play.yml")
        with open(book, "w") as f:
            f.write("- hosts: all\n  gather_facts: false\n  tasks:\n"
                    "    - name: down\n      ostra.network.command:\n"
                    "        ostracli_path: %s\n        host: \"{{ ostra_host }}\"\n"
                    "        argv: [network, nic, down, -n, vmnic1]\n" % json.dumps(OSTRACLI))

        def export():
            return subprocess.run([OSTRAHOST, "export", "--host", host], check=True,
                                  capture_output=True, text=True).stdout

        before = export()
        status, out = A.playbook(tmp, inventory, book, "--check", "--diff")
        self.assertEqual(status, 0)
        self.assertTrue(A.task_results(out, "down")["h"]["changed"])
        self.assertEqual(export(), before)
        status, out = A.playbook(tmp, inventory, book)
        self.assertTrue(A.task_results(out, "down")["h"]["changed"])
        nic = [n for n in json.loads(export())["nics"] if n["name"] == "vmnic1"][0]
        self.assertFalse(nic["adminUp"])
        status, out = A.playbook(tmp, inventory, book)
        self.assertFalse(A.task_results(out, "down")["h"]["changed"])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: command_test.py OSTRACLI OSTRAHOST")
    OSTRACLI, OSTRAHOST = (os.path.abspath(p) for p in sys.argv[1:3])
    if not shutil.which("ansible-playbook"):
        A.skip("ansible-playbook is not installed")
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
