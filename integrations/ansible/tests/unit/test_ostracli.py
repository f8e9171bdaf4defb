"""The module utilities of ostra.network: invocations, the runner against a
fake ostracli, change reports as diffs, facts, and the plan that brings a
host to a desired state.

    python3 -m unittest discover -s integrations/ansible/tests/unit
"""
import importlib.util
import json
import os
import shlex
import shutil
import stat
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "plugins", "module_utils", "ostracli.py")
spec = importlib.util.spec_from_file_location("ostracli_utils", SOURCE)
u = importlib.util.module_from_spec(spec)
spec.loader.exec_module(u)


class FakeOstracli:
    """A script in place of ostracli: records its arguments and standard
    input, prints STDOUT and STDERR, and ends with STATUS (or kills itself)."""

    def __init__(self, stdout="", stderr="", status=0, signal=None):
        self.dir = tempfile.mkdtemp(prefix="fake-ostracli-")
        self.path = os.path.join(self.dir, "ostracli")
        self.log = os.path.join(self.dir, "calls")
        for name, text in (("out", stdout), ("err", stderr)):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        end = "kill -%d $$" % signal if signal else "exit %d" % status
        with open(self.path, "w") as f:
            f.write(textwrap.dedent("""\
                #!/bin/sh
                d=$(dirname "$0")
                printf '%%s\\n' "$*" >> "$d/calls"
                cat > "$d/stdin"
                cat "$d/out"; cat "$d/err" >&2
                %s
                """ % end))
        os.chmod(self.path, stat.S_IRWXU)

    def calls(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def stdin(self):
        with open(os.path.join(self.dir, "stdin")) as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class InvocationTest(unittest.TestCase):
    def test_global_options_come_before_the_words(self):
        argv, stdin = u.build_invocation("/x/ostracli", ["network", "nic", "down", "-n", "vmnic1"],
                                         host="/h.db", dry_run=True, may_exist=True)
        self.assertIsNone(stdin)
        self.assertEqual(argv, ["/x/ostracli", "--formatter", "json", "--host", "/h.db",
                                "--dry-run", "--may-exist", "--atomic",
                                "network", "nic", "down", "-n", "vmnic1"])

    def test_atomic_by_default_only_where_the_host_has_transactions(self):
        for host, atomic in (("/h.db", True), (None, True), ("linux", False),
                             ("netns:lab1", False), ("./linux", True)):
            argv, _ = u.build_invocation("o", ["network", "nic", "list"], host=host)
            self.assertEqual("--atomic" in argv, atomic, host)
        argv, _ = u.build_invocation("o", ["network", "nic", "list"], host="linux", atomic=True)
        self.assertIn("--atomic", argv)

    def test_batch_lines_survive_ostracli_word_splitting(self):
        lines = [["network", "ip", "hosts", "add", "-I", "10.0.0.9", "-H", "a b",
                  "-C", "it's \"x\" $HOME \\"], "network nic list"]
        argv, stdin = u.build_invocation("o", batch=lines, host="netns:x")
        self.assertEqual(argv[-2:], ["--batch", "-"])
        self.assertNotIn("--atomic", argv)
        got = stdin.splitlines()
        self.assertEqual(shlex.split(got[0]), lines[0])
        self.assertEqual(got[1], "network nic list")

    def test_a_line_break_cannot_smuggle_a_second_command(self):
        for bad in ("network nic list\nnetwork nic down -n vmnic0", "a\rb", "a\0b"):
            with self.assertRaises(ValueError):
                u.batch_text([bad])
        with self.assertRaisesRegex(ValueError, r"batch\[1\]"):
            u.batch_text(["ok", ["network", "ip", "hosts", "add", "-C", "two\nlines"]])

    def test_exactly_one_of_argv_and_batch(self):
        for kwargs in ({}, {"argv": ["a"], "batch": ["b"]}, {"argv": []}, {"batch": []}):
            with self.assertRaises(ValueError):
                u.build_invocation("o", **kwargs)


class RunnerTest(unittest.TestCase):
    def fake(self, **kwargs):
        fake = FakeOstracli(**kwargs)
        self.addCleanup(fake.close)
        return fake

    def test_a_batch_dry_run_merges_every_report(self):
        out = ('{"changes":[{"op":"add","kind":"vswitches.portgroups","key":"Backup",'
               '"after":"{\\"name\\":\\"Backup\\"}"}]}\n{}\n'
               '{"changes":[{"op":"modify","kind":"vswitches.portgroups","key":"Backup",'
               '"field":"vlanId","before":"0","after":"310"}],"steps":["ip link set br0 up"]}\n'
               '[{"Name":"vmnic0"}]\ntrue\n')
        fake = self.fake(stdout=out)
        runner = u.Runner(fake.path, "/h.db")
        docs = runner.run(batch=["network vswitch standard portgroup add -p Backup -v s",
                                 ["network", "vswitch", "standard", "portgroup", "set", "-p",
                                  "Backup", "-v", "310"]], dry_run=True)
        report = u.merge_reports(docs)
        self.assertTrue(u.report_changed(report))
        self.assertEqual([c["op"] for c in report["changes"]], ["add", "modify"])
        self.assertEqual(report["steps"], ["ip link set br0 up"])
        self.assertEqual([d for d in docs if not u.is_report(d)], [[{"Name": "vmnic0"}], True])
        self.assertEqual(fake.calls(), ["--formatter json --host /h.db --dry-run --atomic "
                                        "--batch -"])
        self.assertEqual(fake.stdin().splitlines()[1],
                         "network vswitch standard portgroup set -p Backup -v 310")
        self.assertEqual(runner.runs, 1)
        self.assertGreater(runner.seconds, 0)

    def test_an_empty_report_is_no_change(self):
        for out in ("{}\n", '{"changes":[],"steps":[]}', "true\n", ""):
            docs = u.Runner(self.fake(stdout=out).path).run(argv=["network", "nic", "list"])
            report = u.merge_reports(docs)
            self.assertFalse(u.report_changed(report), out)

    def test_output_that_is_not_json_fails_with_the_raw_stderr(self):
        for out in ('{"changes":[{"op":"add",', "Segmentation fault", '[{"Name":"a"}]]'):
            fake = self.fake(stdout=out, stderr="free(): invalid pointer\n")
            with self.assertRaises(u.OstracliError) as caught:
                u.Runner(fake.path).run(argv=["network", "nic", "list"])
            self.assertIn("not JSON", caught.exception.msg)
            self.assertIn("free(): invalid pointer", caught.exception.msg)
            self.assertEqual(caught.exception.stdout, out)

    def test_a_report_of_the_wrong_shape_is_refused(self):
        for doc in ({"changes": "x"}, {"steps": [1]}, {"changes": [1]}):
            with self.assertRaises(ValueError):
                u.merge_reports([doc])

    def test_a_failed_batch_line_is_named(self):
        err = ("ostracli: -:2: Unable to find a virtual switch with name nosuch\n"
               "ostracli: -: 1 lines applied, 1 failed; stopped at line 2\n")
        fake = self.fake(stdout="true\n", stderr=err, status=1)
        lines = ["network nic up -n vmnic0", ["network", "vswitch", "standard", "portgroup",
                                              "add", "-p", "A B", "-v", "nosuch"]]
        with self.assertRaises(u.OstracliError) as caught:
            u.Runner(fake.path).run(batch=lines)
        e = caught.exception
        self.assertEqual((e.rc, e.line), (1, 2))
        self.assertEqual(e.line_text, "network vswitch standard portgroup add -p 'A B' -v nosuch")
        self.assertTrue(e.msg.startswith("ostracli: -:2: Unable to find"))
        self.assertEqual(e.result()["failed_line"], 2)

    def test_a_failed_single_command_keeps_status_and_message(self):
        fake = self.fake(stderr="There is no pnic with name vmnic9\n", status=1)
        with self.assertRaises(u.OstracliError) as caught:
            u.Runner(fake.path).run(argv=["network", "nic", "down", "-n", "vmnic9"])
        self.assertEqual((caught.exception.rc, caught.exception.line), (1, None))
        self.assertEqual(caught.exception.msg, "There is no pnic with name vmnic9")
        fake = self.fake(status=3)
        with self.assertRaisesRegex(u.OstracliError, "exit status 3"):
            u.Runner(fake.path).run(argv=["x"])

    def test_a_crash_is_reported_as_one(self):
        fake = self.fake(stdout='{"chan', stderr="half\n", signal=9)
        with self.assertRaises(u.OstracliError) as caught:
            u.Runner(fake.path).run(argv=["x"])
        self.assertEqual(caught.exception.rc, -9)
        self.assertIn("signal 9", caught.exception.msg)
        self.assertIn("half", caught.exception.msg)

    def test_ostracli_missing_or_not_executable(self):
        with self.assertRaisesRegex(u.OstracliError, "not installed: /nonexistent/ostracli"):
            u.Runner("/nonexistent/ostracli").run(argv=["x"])
        fake = self.fake()
        os.chmod(fake.path, 0o644)
        with self.assertRaisesRegex(u.OstracliError, "not executable"):
            u.Runner(fake.path).run(argv=["x"])


class DiffTest(unittest.TestCase):
    def test_each_change_lands_on_its_side(self):
        report = {"changes": [
            {"op": "add", "kind": "routes", "key": "default 10.0.0.0/8 10.1.0.1", "after": "{}"},
            {"op": "remove", "kind": "hostsEntries", "key": "10.0.0.9 a", "before": '{"a":1}'},
            {"op": "modify", "kind": "nics", "key": "vmnic1", "field": "adminUp",
             "before": "true", "after": "false"}], "steps": ["ip link set vmnic1 down"]}
        diff = u.report_diff(report)
        self.assertEqual(diff["before"], 'hostsEntries 10.0.0.9 a: {"a":1}\n'
                                         "nics vmnic1 adminUp: true\n")
        self.assertEqual(diff["after"], "routes default 10.0.0.0/8 10.1.0.1: {}\n"
                                        "nics vmnic1 adminUp: false\n"
                                        "step: ip link set vmnic1 down\n")
        self.assertEqual(u.describe_change(report["changes"][2]),
                         "~ nics vmnic1 adminUp: true -> false")
        self.assertEqual(u.report_diff({"changes": [], "steps": []})["after"], "")


class FactsTest(unittest.TestCase):
    def test_subsets(self):
        self.assertEqual(u.select_subsets(["all"]), u.FACT_SUBSETS)
        self.assertEqual(u.select_subsets(["!routes", "!nics"]),
                         [s for s in u.FACT_SUBSETS if s not in ("routes", "nics")])
        self.assertEqual(u.select_subsets(["portgroups", "dns"]), ["dns", "portgroups"])
        with self.assertRaisesRegex(ValueError, "unknown subset vlans"):
            u.select_subsets(["vlans"])

    def test_results_become_facts_in_place(self):
        lines, places = u.fact_lines(["dns", "portgroups", "routes"], netstack="ops")
        self.assertEqual(lines[0], ["network", "ip", "dns", "server", "list", "--netstack", "ops"])
        self.assertEqual(lines[2], ["network", "vswitch", "standard", "portgroup", "list"])
        docs = [{"DNS Servers": ["10.0.0.53"]}, {"DNS Search Domains": []},
                [{"Name": "VM Traffic", "Virtual Switch": "s", "VLAN ID": 120}],
                [{"Network": "default", "Gateway": "10.0.0.1"}], []]
        facts = u.shape_facts(docs, places)
        self.assertEqual(facts["dns"], {"servers": ["10.0.0.53"], "search_domains": []})
        self.assertEqual(facts["portgroups"], [{"name": "VM Traffic", "virtual_switch": "s",
                                                "vlan_id": 120}])
        self.assertEqual(facts["routes"]["ipv4"], [{"network": "default", "gateway": "10.0.0.1"}])
        with self.assertRaisesRegex(ValueError, "4 results for 5"):
            u.shape_facts(docs[:4], places)

    def test_gathering_names_the_family_that_failed(self):
        fake = FakeOstracli(stdout='{"DNS Servers":[]}\n', status=1,
                            stderr="ostracli: -:2: network ip dns search list is not available "
                                   "on a Linux host\n")
        self.addCleanup(fake.close)
        with self.assertRaises(u.OstracliError) as caught:
            u.gather_facts(u.Runner(fake.path, "linux"), ["dns", "hosts"])
        self.assertIn("(reading dns)", caught.exception.msg)
        self.assertNotIn("--atomic", fake.calls()[0])


def pg(name, vswitch, vlan):
    return {"Name": name, "Virtual Switch": vswitch, "Active Clients": 0, "VLAN ID": vlan}


HOST = [[pg("Host Management", "core", 0), pg("VM Traffic", "core", 120),
         pg("Storage", "store", 200)],
        {"DNS Servers": ["10.20.0.53", "2001:db8::53"]},
        {"DNS Search Domains": ["lab.example", "example"]},
        [{"IP address": "10.20.0.40", "HostName": "store01", "Aliases": ["nas"],
          "Comment": "shared"}]]


def plan_for(config, exact=False, kinds=None, host=HOST):
    kinds = u.canonical_kinds(kinds, config)
    desired = u.desired_state(config, kinds)
    lines, places = u.current_lines(kinds, desired)
    docs = []
    for line, (kind, _) in zip(lines, places):
        docs.append({"vswitches.portgroups": host[0], "dns.servers": host[1],
                     "dns.searchDomains": host[2], "hostsEntries": host[3]}[kind])
    current = u.current_state(docs, places)
    changes, commands = u.plan(current, desired, kinds, exact)
    return changes, [u.quote_line(c) for c in commands]


PG = "network vswitch standard portgroup "


class PlanTest(unittest.TestCase):
    def test_what_is_there_already_is_no_change(self):
        config = {"vswitches": [{"name": "core", "portgroups": [{"name": "VM Traffic",
                                                                  "vlanId": 120}]}],
                  "dns": [{"servers": ["2001:DB8:0::53"], "searchDomains": ["Lab.Example."]}],
                  "hostsEntries": [{"address": "10.20.0.40", "hostname": "STORE01"}]}
        self.assertEqual(plan_for(config), ([], []))

    def test_portgroups_present(self):
        config = {"vswitches": [{"name": "core", "portgroups": [
            {"name": "Backup", "vlanId": 310}, {"name": "VM Traffic", "vlanId": 121},
            {"name": "Plain"}, {"name": "Storage"}]}]}
        changes, commands = plan_for(config)
        self.assertEqual(commands, [
            PG + "add --portgroup-name Backup --vswitch-name core",
            PG + "set --portgroup-name Backup --vlan-id 310",
            PG + "set --portgroup-name 'VM Traffic' --vlan-id 121",
            PG + "add --portgroup-name Plain --vswitch-name core",
            # Storage moves from store to core and keeps its VLAN.
            PG + "remove --portgroup-name Storage --vswitch-name store",
            PG + "add --portgroup-name Storage --vswitch-name core",
            PG + "set --portgroup-name Storage --vlan-id 200"])
        self.assertEqual([(c["op"], c["key"], c.get("field")) for c in changes],
                         [("add", "Backup", None), ("modify", "VM Traffic", "vlanId"),
                          ("add", "Plain", None), ("modify", "Storage", "vswitch")])
        self.assertEqual(json.loads(changes[0]["after"]),
                         {"name": "Backup", "vswitch": "core", "vlanId": 310})
        self.assertEqual((changes[1]["before"], changes[1]["after"]), ("120", "121"))

    def test_portgroups_exact_removes_the_unlisted(self):
        config = {"vswitches": [{"name": "core", "portgroups": [{"name": "VM Traffic"}]}]}
        changes, commands = plan_for(config, exact=True)
        self.assertEqual(commands, [
            PG + "remove --portgroup-name 'Host Management' --vswitch-name core",
            PG + "remove --portgroup-name Storage --vswitch-name store"])
        self.assertEqual({c["op"] for c in changes}, {"remove"})

    def test_dns_present_appends_what_is_missing(self):
        changes, commands = plan_for({"dns": [{"servers": ["192.0.2.53", "10.20.0.53"]}]})
        self.assertEqual(commands, ["network ip dns server add --server 192.0.2.53 "
                                    "--netstack defaultTcpipStack"])
        self.assertEqual(changes[0]["key"], "defaultTcpipStack 192.0.2.53")

    def test_dns_exact_gives_the_listed_order(self):
        config = {"dns": [{"servers": ["2001:db8::53", "10.20.0.53", "192.0.2.1"],
                           "searchDomains": ["lab.example"]}]}
        changes, commands = plan_for(config, exact=True)
        S = "network ip dns server "
        self.assertEqual(commands, [
            S + "remove --server 10.20.0.53 --netstack defaultTcpipStack",
            S + "remove --server 2001:db8::53 --netstack defaultTcpipStack",
            S + "add --server 2001:db8::53 --netstack defaultTcpipStack",
            S + "add --server 10.20.0.53 --netstack defaultTcpipStack",
            S + "add --server 192.0.2.1 --netstack defaultTcpipStack",
            "network ip dns search remove --domain example --netstack defaultTcpipStack"])
        self.assertEqual([(c["op"], c.get("field")) for c in changes],
                         [("modify", "position"), ("modify", "position"), ("add", None),
                          ("remove", None)])
        # Applying those lines gives the listed order: simulate the list.
        servers = ["10.20.0.53", "2001:db8::53"]
        for c in commands:
            words = shlex.split(c)
            if words[3] == "server":
                if words[4] == "remove":
                    servers.remove(words[6])
                else:
                    servers.append(words[6])
        self.assertEqual(servers, config["dns"][0]["servers"])

    def test_hosts_entries_change_whole_and_keep_what_is_not_given(self):
        config = {"hostsEntries": [{"address": "10.20.0.40", "hostname": "store01",
                                    "comment": "new"},
                                   {"address": "10.20.0.41", "hostname": "b", "aliases": ["x"]}]}
        changes, commands = plan_for(config, exact=True)
        self.assertEqual(commands, [
            "network ip hosts remove --ip 10.20.0.40 --hostname store01",
            "network ip hosts add --ip 10.20.0.40 --hostname store01 --alias nas --comment new",
            "network ip hosts add --ip 10.20.0.41 --hostname b --alias x"])
        self.assertEqual([(c["op"], c.get("field")) for c in changes],
                         [("modify", "comment"), ("add", None)])

    def test_kinds_choose_what_is_looked_at(self):
        config = {"vswitches": [{"name": "core", "portgroups": []}],
                  "dns": [{"servers": []}], "hostsEntries": []}
        self.assertEqual(u.canonical_kinds(None, config),
                         ["vswitches.portgroups", "dns.servers", "hostsEntries"])
        self.assertEqual(u.canonical_kinds(["dnsServers", "portGroups"], config),
                         ["vswitches.portgroups", "dns.servers"])
        # Exact on DNS servers alone leaves the port groups as they are.
        changes, commands = plan_for(config, exact=True, kinds=["dns.servers"])
        self.assertEqual(len(commands), 2)
        self.assertTrue(all(" dns server remove " in " %s " % c for c in commands))
        with self.assertRaisesRegex(u.StateError, "unknown kind routes"):
            u.canonical_kinds(["routes"], config)
        with self.assertRaisesRegex(u.StateError, "names none"):
            u.canonical_kinds(None, {"nics": []})

    def test_exact_needs_each_kind_listed(self):
        # A misspelt key leaves the kind unlisted; exact must not read that
        # as "no port groups" and remove them all.
        config = {"vswitches": [{"name": "core", "portGroups": [{"name": "A"}]}],
                  "dns": [{"servers": []}]}
        with self.assertRaisesRegex(u.StateError, "every object of vswitches.portgroups"):
            u.check_exact(config, ["vswitches.portgroups", "dns.servers"])
        u.check_exact(config, ["dns.servers"])
        u.check_exact({"vswitches": [{"name": "core", "portgroups": []}]},
                      ["vswitches.portgroups"])

    def test_bad_desired_states_name_the_place(self):
        cases = [
            ({"vswitches": [{"name": "s", "portgroups": [{"name": "a", "vlanId": 4096}]}]},
             r"vswitches\[0\].portgroups\[0\].vlanId: 4096 is out of range"),
            ({"vswitches": [{"name": "s", "portgroups": [{"name": "a", "vlanId": True}]}]},
             r"vlanId: expected an integer"),
            ({"vswitches": [{"name": "s", "portgroups": [{"name": "a", "teaming": {}}]}]},
             r"portgroups\[0\].teaming: not a field this module manages"),
            ({"vswitches": [{"name": "s", "portgroups": [{"name": "a"}, {"name": "a"}]}]},
             r"port group a is listed twice"),
            ({"dns": [{"servers": ["10.0.0.300"]}]}, r"dns\[0\].servers\[0\]: 10.0.0.300 is not"),
            ({"dns": [{"servers": ["10.0.0.1", "10.0.0.01"]}]}, "listed twice|is not"),
            ({"dns": [{"servers": []}, {"netstack": "defaultTcpipStack", "servers": []}]},
             r"dns\[1\].netstack: defaultTcpipStack is listed twice"),
            ({"hostsEntries": [{"address": "10.0.0.1"}]}, r"hostsEntries\[0\].hostname"),
            ({"hostsEntries": [{"address": "::1", "hostname": "A"},
                               {"address": "0::1", "hostname": "a"}]}, "listed twice"),
        ]
        for config, message in cases:
            with self.assertRaisesRegex(u.StateError, message):
                u.desired_state(config, u.canonical_kinds(None, config))

    def test_templated_vlan_text_is_taken_as_a_number(self):
        config = {"vswitches": [{"name": "core", "portgroups": [{"name": "VM Traffic",
                                                                  "vlanId": "120"}]}]}
        self.assertEqual(plan_for(config), ([], []))


if __name__ == "__main__":
    unittest.main()
