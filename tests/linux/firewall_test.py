#!/usr/bin/env python3
"""The firewall of a Linux host on nftables, with real traffic as the oracle.

Usage: firewall_test.py OSTRACLI CATALOGUE_DIR

Each test class builds two namespaces joined by a veth pair: the lab (vmnic0,
10.9.0.1 and fd09::1), where ostracli's firewall runs and a TCP listener and a
UDP echo serve, and the peer (peer0, with an allowed and another address of
each family), from which connections come. Both are deleted afterwards, even
when a test fails. The firewall's state and catalogue live in a temporary
directory (OSTRACLI_STATE_DIR, OSTRACLI_FIREWALL_DIR). A table of someone
else's, made with nft, must list byte for byte the same after every command.
Without root, nft or the kernel's nftables every test is skipped with the
reason.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nslab  # noqa: E402

OSTRACLI = None
CATALOGUE = None

LAB_V4, ALLOWED_V4, OTHER_V4 = "10.9.0.1", "10.9.0.2", "10.9.0.3"
LAB_V6, ALLOWED_V6, OTHER_V6 = "fd09::1", "fd09::2", "fd09::3"

# A TCP echo on the ports given, and a UDP echo on 9301, on every address.
SERVER = r"""
import socket, sys, threading
def tcp(port):
    s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    s.bind(("::", port)); s.listen(16)
    while True:
        c, _ = s.accept()
        threading.Thread(target=echo, args=(c,), daemon=True).start()
def echo(c):
    while True:
        data = c.recv(100)
        if not data: break
        c.sendall(data)
    c.close()
def udp(port):
    s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    s.bind(("::", port))
    while True:
        data, peer = s.recvfrom(100); s.sendto(data, peer)
for p in sys.argv[1:]:
    threading.Thread(target=tcp, args=(int(p),), daemon=True).start()
threading.Thread(target=udp, args=(9301,), daemon=True).start()
print("ready", flush=True)
sys.stdin.read()
"""

# Connects from SOURCE to DEST:PORT (tcp or udp) and prints ok or blocked.
CLIENT = r"""
import socket, sys
proto, source, dest, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
family = socket.AF_INET6 if ":" in dest else socket.AF_INET
s = socket.socket(family, socket.SOCK_STREAM if proto == "tcp" else socket.SOCK_DGRAM)
s.settimeout(0.7)
s.bind((source, 0))
try:
    if proto == "tcp":
        s.connect((dest, port)); s.sendall(b"x"); ok = s.recv(10) == b"x"
    else:
        s.sendto(b"x", (dest, port)); ok = s.recvfrom(10)[0] == b"x"
except OSError:
    ok = False
print("ok" if ok else "blocked")
"""

# Connects, says so, then on each input line sends it and prints the echo.
HELD = r"""
import socket, sys
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=3)
print("connected", flush=True)
for line in sys.stdin:
    try:
        s.sendall(line.encode()); print(s.recv(100).decode().strip() or "closed", flush=True)
    except OSError:
        print("blocked", flush=True)
"""

OTHER_TABLE = """table ip admin {
  set blocked { type ipv4_addr; elements = { 192.0.2.1, 198.51.100.0/24 }; flags interval; }
  chain early { type filter hook input priority -10; policy accept; ip saddr @blocked drop; }
  chain helper { tcp dport 7 reject comment "kept as it is"; }
}
"""


def stop(proc):
    proc.kill()
    proc.wait()
    for stream in (proc.stdin, proc.stdout):
        if stream:
            stream.close()


def slurp(path):
    with open(path) as f:
        return f.read()


run = nslab.run


def skip_reason():
    reason = nslab.skip_reason()
    if reason:
        return reason
    if shutil.which("nft") is None:
        return "the checks need nft (Debian package nftables)"
    with nslab.Lab(f"fwprobe{os.getpid()}", quiet=False) as probe:
        if probe.exec("nft", "list", "tables", check=False).returncode:
            return "the kernel has no nftables"
    return None


class Lab(unittest.TestCase):
    """The lab and the peer, a listener, the state and a catalogue of their own."""

    @classmethod
    def setUpClass(cls):
        reason = skip_reason()
        if reason:
            raise unittest.SkipTest(reason)
        tag = f"{os.getpid()}-{cls.__name__[:8].lower()}"
        cls.ns, cls.peer = f"fwl{tag}", f"fwp{tag}"
        cls.tmp = tempfile.mkdtemp(prefix="fwtest")
        cls.server = None
        cls.labs = [nslab.Lab(cls.ns, quiet=False)]
        try:
            cls.labs.append(nslab.Lab(cls.peer, quiet=False))
            for argv in [
                ["-n", cls.ns, "link", "add", "vmnic0", "type", "veth", "peer", "name", "peer0",
                 "netns", cls.peer],
                ["-n", cls.ns, "address", "add", f"{LAB_V4}/24", "dev", "vmnic0"],
                ["-n", cls.ns, "-6", "address", "add", f"{LAB_V6}/64", "dev", "vmnic0", "nodad"],
                ["-n", cls.peer, "address", "add", f"{ALLOWED_V4}/24", "dev", "peer0"],
                ["-n", cls.peer, "address", "add", f"{OTHER_V4}/24", "dev", "peer0"],
                ["-n", cls.peer, "-6", "address", "add", f"{ALLOWED_V6}/64", "dev", "peer0",
                 "nodad"],
                ["-n", cls.peer, "-6", "address", "add", f"{OTHER_V6}/64", "dev", "peer0",
                 "nodad"],
            ] + [["-n", ns, "link", "set", link, "up"]
                 for ns, link in [(cls.ns, "lo"), (cls.ns, "vmnic0"), (cls.peer, "lo"),
                                  (cls.peer, "peer0")]]:
                run(["ip", *argv])
            shutil.copytree(CATALOGUE, os.path.join(cls.tmp, "firewall.d"))
            cls.env = dict(os.environ, OSTRACLI_STATE_DIR=os.path.join(cls.tmp, "state"),
                           OSTRACLI_FIREWALL_DIR=os.path.join(cls.tmp, "firewall.d"))
            run(["ip", "netns", "exec", cls.ns, "nft", "-f", "-"], input=OTHER_TABLE)
            cls.other = cls.other_table()
            cls.server = subprocess.Popen(
                ["ip", "netns", "exec", cls.ns, "python3", "-c", SERVER, "2222", "5000"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            assert cls.server.stdout.readline().strip() == "ready"
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.server:
            stop(cls.server)
        for lab in cls.labs:
            lab.delete()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def other_table(cls):
        return run(["ip", "netns", "exec", cls.ns, "nft", "list", "table", "ip", "admin"]).stdout

    def ostra(self, *words, status=0, formatter="json"):
        """Runs ostracli on the lab; checks the status and that the other table is untouched."""
        done = run([OSTRACLI, "--host", f"netns:{self.ns}", "--formatter", formatter, *words],
                   check=False, env=self.env)
        self.assertEqual(done.returncode, status, f"{words}: {done.stderr}")
        self.assertEqual(self.other_table(), self.other, f"{words} changed another table")
        if status or formatter != "json":
            return done.stderr if status else done.stdout
        return json.loads(done.stdout) if done.stdout else None

    def nft(self, *words):
        return run(["ip", "netns", "exec", self.ns, "nft", *words])

    def table(self):
        """`nft -j list table inet ostracli`, as objects; None when there is none."""
        done = run(["ip", "netns", "exec", self.ns, "nft", "-j", "list", "table", "inet",
                    "ostracli"], check=False)
        return json.loads(done.stdout)["nftables"] if done.returncode == 0 else None

    def reach(self, source, port, proto="tcp", dest=None):
        """Whether the lab answers SOURCE (an address of the peer) on PORT."""
        dest = dest or (LAB_V6 if ":" in source else LAB_V4)
        out = run(["ip", "netns", "exec", self.peer, "python3", "-c", CLIENT, proto, source, dest,
                   str(port)]).stdout.strip()
        return out == "ok"

    def reach_out(self, port):
        """Whether the lab reaches a TCP listener of the peer on PORT."""
        server = subprocess.Popen(["ip", "netns", "exec", self.peer, "python3", "-c", SERVER,
                                   str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        try:
            self.assertEqual(server.stdout.readline().strip(), "ready")
            return run(["ip", "netns", "exec", self.ns, "python3", "-c", CLIENT, "tcp", LAB_V4,
                        ALLOWED_V4, str(port)]).stdout.strip() == "ok"
        finally:
            stop(server)

    def setUp(self):
        # Each test starts from a fresh state and no table.
        shutil.rmtree(os.path.join(self.tmp, "state"), ignore_errors=True)
        self.nft("delete", "table", "inet", "ostracli") if self.table() is not None else None


class TrafficTest(Lab):
    def test_an_enabled_rulesets_allowed_addresses_reach_its_port_and_no_others(self):
        self.assertTrue(self.reach(OTHER_V4, 2222), "the lab must answer before the firewall")
        self.assertTrue(self.ostra("network", "firewall", "load"))
        # shellAccess (tcp 2222) is disabled: under the default DROP nobody gets in.
        self.assertFalse(self.reach(ALLOWED_V4, 2222))
        self.ostra("network", "firewall", "ruleset", "set", "-r", "shellAccess", "-e", "true")
        self.assertFalse(self.reach(ALLOWED_V4, 2222), "not on the list yet")
        for address in (ALLOWED_V4, ALLOWED_V6):
            self.ostra("network", "firewall", "ruleset", "allowedip", "add", "-r", "shellAccess",
                       "-i", address)
        self.assertTrue(self.reach(ALLOWED_V4, 2222))
        self.assertTrue(self.reach(ALLOWED_V6, 2222))
        self.assertFalse(self.reach(OTHER_V4, 2222))
        self.assertFalse(self.reach(OTHER_V6, 2222))
        # A network holds its addresses.
        self.ostra("network", "firewall", "ruleset", "allowedip", "add", "-r", "shellAccess",
                   "-i", "fd09::/120")
        self.assertTrue(self.reach(OTHER_V6, 2222))
        self.ostra("network", "firewall", "ruleset", "allowedip", "remove", "-r", "shellAccess",
                   "-i", ALLOWED_V4)
        self.assertFalse(self.reach(ALLOWED_V4, 2222))

        self.ostra("network", "firewall", "ruleset", "set", "-r", "shellAccess", "-a", "true")
        self.assertTrue(self.reach(OTHER_V4, 2222), "allowed all")
        self.ostra("network", "firewall", "ruleset", "set", "-r", "shellAccess", "-e", "false")
        self.assertFalse(self.reach(OTHER_V4, 2222), "disabled")
        self.ostra("network", "firewall", "set", "-e", "false")
        self.assertTrue(self.reach(OTHER_V4, 2222), "the firewall is disabled")
        self.assertTrue(self.reach(OTHER_V4, 9301, "udp"))
        self.ostra("network", "firewall", "set", "-e", "true")
        self.assertFalse(self.reach(OTHER_V4, 2222))
        self.ostra("network", "firewall", "unload")
        self.assertIsNone(self.table())
        self.assertTrue(self.reach(OTHER_V4, 2222), "unloaded")

    def test_udp_follows_the_allowed_list_and_the_default_action(self):
        self.ostra("network", "firewall", "load")
        # heartbeatRelay takes udp 9301-9302 from everyone.
        self.assertTrue(self.reach(OTHER_V4, 9301, "udp"))
        self.ostra("network", "firewall", "ruleset", "set", "-r", "heartbeatRelay", "-a", "false")
        self.assertFalse(self.reach(OTHER_V4, 9301, "udp"))
        self.ostra("network", "firewall", "ruleset", "allowedip", "add", "-r", "heartbeatRelay",
                   "-i", "10.9.0.3/32")
        self.assertTrue(self.reach(OTHER_V4, 9301, "udp"))
        self.assertFalse(self.reach(ALLOWED_V4, 9301, "udp"))
        # Port 5000 belongs to no ruleset: the default action decides.
        self.assertFalse(self.reach(ALLOWED_V4, 5000))
        self.ostra("network", "firewall", "set", "-d", "true")
        self.assertTrue(self.reach(ALLOWED_V4, 5000))
        self.assertTrue(self.reach(ALLOWED_V4, 9301, "udp"))
        self.ostra("network", "firewall", "set", "-d", "false")
        self.assertFalse(self.reach(ALLOWED_V4, 5000))

    def test_loopback_and_established_connections_survive_drop(self):
        self.ostra("network", "firewall", "load")
        self.ostra("network", "firewall", "set", "-d", "true")
        held = subprocess.Popen(["ip", "netns", "exec", self.peer, "python3", "-c", HELD, LAB_V4,
                                 "5000"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(held.stdout.readline().strip(), "connected")
            self.ostra("network", "firewall", "set", "-d", "false")
            self.assertFalse(self.reach(ALLOWED_V4, 5000), "new connections are dropped")
            held.stdin.write("still here\n")
            held.stdin.flush()
            self.assertEqual(held.stdout.readline().strip(), "still here")
        finally:
            stop(held)
        loop = run(["ip", "netns", "exec", self.ns, "python3", "-c", CLIENT, "tcp", "127.0.0.1",
                    "127.0.0.1", "5000"]).stdout.strip()
        self.assertEqual(loop, "ok")

    def test_outbound_rules_open_the_way_out(self):
        self.ostra("network", "firewall", "load")
        # logForwarder (outbound tcp 6514) is disabled under DROP.
        self.assertFalse(self.reach_out(6514))
        self.ostra("network", "firewall", "ruleset", "set", "-r", "logForwarder", "-e", "true")
        self.assertTrue(self.reach_out(6514))
        self.assertFalse(self.reach_out(6515))
        # Outbound, the allowed addresses are those of the far end.
        self.ostra("network", "firewall", "ruleset", "set", "-r", "logForwarder", "-a", "false")
        self.assertFalse(self.reach_out(6514))
        self.ostra("network", "firewall", "ruleset", "allowedip", "add", "-r", "logForwarder",
                   "-i", ALLOWED_V4)
        self.assertTrue(self.reach_out(6514))


class KernelTruthTest(Lab):
    def rulesets(self):
        return {r["Name"]: r["Enabled"]
                for r in self.ostra("network", "firewall", "ruleset", "list")}

    def test_listings_show_what_the_kernel_holds(self):
        self.assertEqual(self.ostra("network", "firewall", "get"),
                         {"Loaded": False, "Enabled": False, "DefaultAction": "PASS"})
        self.ostra("network", "firewall", "load")
        self.assertEqual(self.ostra("network", "firewall", "get"),
                         {"Loaded": True, "Enabled": True, "DefaultAction": "DROP"})
        chains = {i["chain"]["name"]: i["chain"] for i in self.table() if "chain" in i}
        self.assertEqual((chains["input"]["hook"], chains["input"]["policy"]), ("input", "drop"))
        self.assertEqual((chains["output"]["hook"], chains["output"]["policy"]),
                         ("output", "drop"))
        enabled = self.rulesets()
        commented = {i["rule"].get("comment", "")[8:] for i in self.table() if "rule" in i}
        self.assertEqual({name for name, on in enabled.items() if on}, commented - {""})

        elements = {i["set"]["name"]: i["set"].get("elem", []) for i in self.table() if "set" in i}
        self.assertEqual(elements["shellAccess_a4"], ["192.168.40.7"])
        self.assertEqual(elements["shellAccess_n4"], [{"prefix": {"addr": "10.20.0.0", "len": 16}}])
        listed = self.ostra("network", "firewall", "ruleset", "allowedip", "list", "-r",
                            "shellAccess")
        self.assertEqual(listed[0]["Allowed IP Addresses"],
                         ["192.168.40.7", "10.20.0.0/16", "fd00:20::/64"])

        # Someone else's hand: an element deleted is no longer listed, a chain
        # flushed takes its rulesets with it, a table deleted unloads.
        self.nft("delete", "element", "inet", "ostracli", "shellAccess_a4", "{ 192.168.40.7 }")
        listed = self.ostra("network", "firewall", "ruleset", "allowedip", "list", "-r",
                            "shellAccess")
        self.assertEqual(listed[0]["Allowed IP Addresses"], ["10.20.0.0/16", "fd00:20::/64"])
        self.nft("flush", "chain", "inet", "ostracli", "input")
        self.assertFalse(self.rulesets()["consoleWeb"])
        self.assertTrue(self.rulesets()["timeSync"], "an outbound ruleset")
        self.assertEqual(self.ostra("network", "firewall", "get")["Enabled"], True)

        done = run([OSTRACLI, "--host", f"netns:{self.ns}", "network", "firewall", "refresh"],
                   check=False, env=self.env)
        self.assertEqual((done.returncode, done.stdout), (0, "true\n"))
        self.assertEqual(done.stderr, f"ostracli: the firewall table in the kernel of netns:"
                                      f"{self.ns} differed from the ruleset catalogue and the "
                                      "saved state; it was rebuilt from them\n")
        self.assertTrue(self.rulesets()["consoleWeb"])
        listed = self.ostra("network", "firewall", "ruleset", "allowedip", "list", "-r",
                            "shellAccess")
        self.assertEqual(listed[0]["Allowed IP Addresses"],
                         ["192.168.40.7", "10.20.0.0/16", "fd00:20::/64"])
        again = run([OSTRACLI, "--host", f"netns:{self.ns}", "network", "firewall", "refresh"],
                    check=False, env=self.env)
        self.assertEqual(again.stderr, "", "nothing differed")

        self.nft("flush", "ruleset")
        run(["ip", "netns", "exec", self.ns, "nft", "-f", "-"], input=OTHER_TABLE)
        self.assertEqual(self.ostra("network", "firewall", "get")["Loaded"], False)
        self.assertEqual(self.rulesets()["consoleWeb"], False)
        self.assertEqual(self.ostra("network", "firewall", "ruleset", "set", "-r", "shellAccess",
                                    "-e", "true", status=1),
                         f"The firewall is not loaded on netns:{self.ns} (network firewall load "
                         "builds it)\n")

    def test_refusals_change_nothing(self):
        self.ostra("network", "firewall", "load")
        before = self.table()
        refusals = [
            (["ruleset", "allowedip", "add", "-r", "shellAccess", "-i", "10.0.0.300"],
             "Invalid IP address or network: 10.0.0.300"),
            (["ruleset", "allowedip", "add", "-r", "shellAccess", "-i", "10.20.0.0/16"],
             "10.20.0.0/16 is already in the allowed IP list of ruleset shellAccess"),
            (["ruleset", "allowedip", "add", "-r", "shellAccess", "-i", "10.20.5.0/24"],
             "10.20.5.0/24 overlaps 10.20.0.0/16 in the allowed IP list of ruleset shellAccess"),
            (["ruleset", "allowedip", "remove", "-r", "shellAccess", "-i", "10.1.1.1"],
             "10.1.1.1 is not in the allowed IP list of ruleset shellAccess"),
            (["ruleset", "allowedip", "add", "-r", "consoleWeb", "-i", "10.1.1.1"],
             "Couldn't update allowed ip list when allowed-all flag is true."),
            (["ruleset", "allowedip", "add", "-r", "nosuch", "-i", "10.1.1.1"],
             "Invalid Ruleset Id."),
            (["ruleset", "set", "-r", "consoleWeb", "-e", "false"],
             "The enabled state of ruleset consoleWeb is fixed and cannot be changed"),
            (["ruleset", "set", "-r", "nameLookup", "-a", "false"],
             "The allowed IP setting of ruleset nameLookup is fixed and cannot be changed"),
            (["ruleset", "client", "remove", "-r", "logForwarder"],
             "Ruleset logForwarder has no clients"),
            (["ruleset", "list", "-r", "nosuch"], "Ruleset Not Found: nosuch"),
        ]
        for words, message in refusals:
            self.assertEqual(self.ostra("network", "firewall", *words, status=1), message + "\n")
        self.assertEqual(self.table(), before)
        self.assertTrue(self.ostra("network", "firewall", "ruleset", "allowedip", "add", "-r",
                                   "shellAccess", "-i", "10.20.5.5"),
                        "an address inside a listed network")
        for network in ("10.21.0.0/16", "10.19.0.0/16", "0.0.0.0/5"):
            self.ostra("network", "firewall", "ruleset", "allowedip", "add", "-r", "shellAccess",
                       "-i", network)
        self.ostra("network", "firewall", "ruleset", "allowedip", "add", "-r", "migrationLink",
                   "-i", "255.255.255.0/24")
        listed = self.ostra("network", "firewall", "ruleset", "allowedip", "list")
        self.assertEqual(listed[1]["Allowed IP Addresses"],
                         ["192.168.40.7", "10.20.5.5", "10.20.0.0/16", "10.21.0.0/16",
                          "10.19.0.0/16", "0.0.0.0/5", "fd00:20::/64"], "adjacent networks")
        self.assertEqual(listed[4]["Allowed IP Addresses"], ["172.16.8.0/24", "255.255.255.0/24"])

        # A catalogue file that does not parse: every command that reads the
        # catalogue says where, and the table stays as it was.
        before = self.table()
        bad = os.path.join(self.tmp, "firewall.d", "80-bad.ruleset")
        with open(bad, "w") as f:
            f.write("ruleset bad\nrule inbound sctp dst 9\n")
        try:
            for words in (["refresh"], ["ruleset", "list"],
                          ["ruleset", "set", "-r", "shellAccess", "-e", "true"]):
                self.assertEqual(self.ostra("network", "firewall", *words, status=1),
                                 f"firewall catalogue {bad}:2: unknown protocol 'sctp'; expected "
                                 "tcp or udp\n")
            self.assertEqual(self.table(), before)
        finally:
            os.unlink(bad)

    def test_clients_enable_and_the_last_one_disables(self):
        self.ostra("network", "firewall", "load")
        self.ostra("network", "firewall", "ruleset", "client", "add", "-r", "migrationLink")
        self.ostra("network", "firewall", "ruleset", "client", "add", "-r", "migrationLink")
        self.assertTrue(self.rulesets()["migrationLink"])
        self.ostra("network", "firewall", "ruleset", "client", "remove", "-r", "migrationLink")
        self.assertTrue(self.rulesets()["migrationLink"])
        self.ostra("network", "firewall", "ruleset", "client", "remove", "-r", "migrationLink")
        self.assertFalse(self.rulesets()["migrationLink"])
        self.assertEqual(self.ostra("network", "firewall", "ruleset", "client", "get", "-r",
                                    "migrationLink"), {"Ruleset Client Count": 0})
        # The state outlives the table: unload and load give it back.
        self.ostra("network", "firewall", "ruleset", "set", "-r", "shellAccess", "-e", "true")
        self.ostra("network", "firewall", "set", "-d", "true")
        self.ostra("network", "firewall", "unload")
        self.ostra("network", "firewall", "load")
        self.assertTrue(self.rulesets()["shellAccess"])
        self.assertEqual(self.ostra("network", "firewall", "get")["DefaultAction"], "PASS")

    def state_file(self):
        """The lab's firewall state file (in the directory of the namespace's life)."""
        found = [os.path.join(d, "firewall")
                 for d, _, files in os.walk(os.path.join(self.tmp, "state")) if "firewall" in files]
        self.assertEqual(len(found), 1, found)
        return found[0]

    def allowed(self):
        return self.ostra("network", "firewall", "ruleset", "allowedip", "list", "-r",
                          "shellAccess")[0]["Allowed IP Addresses"]

    def test_the_state_gives_back_what_a_flush_took_and_says_what_a_crash_left(self):
        self.ostra("network", "firewall", "load")
        path = self.state_file()
        # A file as the release before appended records wrote it.
        with open(path, "w") as f:
            f.write("# Kept by ostracli: the firewall state that nftables cannot hold.\n"
                    "firewall\t1\t0\nruleset\tshellAccess\t1\t0\t0\n"
                    f"allowed\tshellAccess\t10.20.0.0/16\nallowed\tshellAccess\t{ALLOWED_V4}\n")
        run([OSTRACLI, "--host", f"netns:{self.ns}", "network", "firewall", "refresh"],
            env=self.env)
        self.assertEqual(self.allowed(), [ALLOWED_V4, "10.20.0.0/16"])
        old = slurp(path)
        for verb, address in (("add", ALLOWED_V6), ("add", "10.30.0.1"),
                              ("remove", "10.20.0.0/16")):
            self.assertTrue(self.ostra("network", "firewall", "ruleset", "allowedip", verb, "-r",
                                       "shellAccess", "-i", address))
        # Each change is one record after the old file, which stays as it was.
        self.assertEqual(slurp(path),
                         old + f"+\tshellAccess\t{ALLOWED_V6}\n+\tshellAccess\t10.30.0.1\n"
                               "-\tshellAccess\t10.20.0.0/16\n")
        expected = [ALLOWED_V4, "10.30.0.1", ALLOWED_V6]
        self.assertEqual(self.allowed(), expected)
        # The kernel's own answers, for single addresses too; nothing is written.
        for verb, address, message in (
                ("add", ALLOWED_V6, "is already in"), ("add", ALLOWED_V4, "is already in"),
                ("remove", OTHER_V6, "is not in")):
            self.assertEqual(self.ostra("network", "firewall", "ruleset", "allowedip", verb, "-r",
                                        "shellAccess", "-i", address, status=1),
                             f"{address} {message} the allowed IP list of ruleset shellAccess\n")
        self.assertEqual(slurp(path).count("\n"), old.count("\n") + 3)
        elements = {i["set"]["name"]: i["set"].get("elem", []) for i in self.table() if "set" in i}
        self.assertEqual(sorted(elements["shellAccess_a4"]), sorted([ALLOWED_V4, "10.30.0.1"]))
        self.assertEqual(elements["shellAccess_a6"], [ALLOWED_V6])
        self.assertEqual(elements["shellAccess_n4"], [])

        # The kernel loses everything; the state gives it back, in order.
        self.nft("flush", "ruleset")
        run(["ip", "netns", "exec", self.ns, "nft", "-f", "-"], input=OTHER_TABLE)
        self.assertTrue(self.reach(OTHER_V4, 2222), "no firewall after the flush")
        self.ostra("network", "firewall", "load")
        self.assertEqual(self.allowed(), expected)
        self.assertTrue(self.reach(ALLOWED_V4, 2222))
        self.assertTrue(self.reach(ALLOWED_V6, 2222))
        self.assertFalse(self.reach(OTHER_V4, 2222))

        # A crash after the kernel took an address and before the state did:
        # the listing shows it last, and refresh takes it away and says so.
        self.nft("add", "element", "inet", "ostracli", "shellAccess_a4", f"{{ {OTHER_V4} }}")
        self.assertEqual(self.allowed(), [ALLOWED_V4, "10.30.0.1", OTHER_V4, ALLOWED_V6])
        self.assertTrue(self.reach(OTHER_V4, 2222))
        done = run([OSTRACLI, "--host", f"netns:{self.ns}", "network", "firewall", "refresh"],
                   env=self.env)
        self.assertIn("differed from the ruleset catalogue and the saved state", done.stderr)
        self.assertEqual(self.allowed(), expected)
        self.assertFalse(self.reach(OTHER_V4, 2222))

        # A crash in the middle of an append: the line cut short is never
        # read (10.9.0.3 could be the beginning of 10.9.0.31), and the next
        # append cuts it off.
        with open(path, "a") as f:
            f.write(f"+\tshellAccess\t{OTHER_V4}")
        self.assertEqual(self.allowed(), expected)
        self.ostra("network", "firewall", "ruleset", "allowedip", "add", "-r", "shellAccess",
                   "-i", "10.40.0.1")
        text = slurp(path)
        self.assertTrue(text.endswith("\n+\tshellAccess\t10.40.0.1\n"), text)
        self.assertNotIn(OTHER_V4, text)
        run([OSTRACLI, "--host", f"netns:{self.ns}", "network", "firewall", "refresh"],
            env=self.env)
        self.assertEqual(self.allowed(), [ALLOWED_V4, "10.30.0.1", "10.40.0.1", ALLOWED_V6])
        self.assertFalse(self.reach(OTHER_V4, 2222))

    def test_without_cap_net_admin_one_line_and_nothing_made(self):
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv is missing")
        done = run(["ip", "netns", "exec", self.ns, "setpriv", "--inh-caps=-all",
                    "--bounding-set=-net_admin", OSTRACLI, "--host", "linux", "network",
                    "firewall", "load"], check=False, env=self.env)
        self.assertEqual((done.returncode, done.stderr),
                         (1, "permission denied: the firewall (nftables) needs CAP_NET_ADMIN\n"))
        self.assertIsNone(self.table())


    def test_without_libnftables_changes_are_one_line_and_reads_work(self):
        library = "/usr/lib/x86_64-linux-gnu/libnftables.so.1.1.0"
        if shutil.which("unshare") is None or not os.path.exists(library):
            self.skipTest("needs unshare and Debian's libnftables.so.1.1.0")
        # In a mount namespace of its own, the library is an empty file.
        hide = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                f'mount --bind /dev/null {library} && exec "$@"', "hide", OSTRACLI,
                "--host", f"netns:{self.ns}", "network", "firewall"]
        done = run(hide + ["load"], check=False, env=self.env)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r"^the firewall needs libnftables.so.1 \(Debian package "
                                      r"libnftables1\): [^\n]+\n$")
        self.assertIsNone(self.table())
        done = run(hide + ["get"], check=False, env=self.env)
        self.assertEqual((done.returncode, done.stdout),
                         (0, "Loaded: false\nEnabled: false\nDefaultAction: PASS\n"))


class NamespaceLifeTest(Lab):
    def test_a_namespace_made_again_under_its_name_starts_afresh(self):
        again = f"fwagain{os.getpid()}"
        words = ["--host", f"netns:{again}", "--formatter", "json", "network", "firewall"]

        def enabled():
            listed = json.loads(run([OSTRACLI, *words, "ruleset", "list"], env=self.env).stdout)
            return {r["Name"] for r in listed if r["Enabled"]}

        run(["ip", "netns", "add", again])
        try:
            run([OSTRACLI, *words, "load"], env=self.env)
            fresh = enabled()
            self.assertNotIn("shellAccess", fresh)
            run([OSTRACLI, *words, "ruleset", "set", "-r", "shellAccess", "-e", "true"],
                env=self.env)
            self.assertEqual(enabled(), fresh | {"shellAccess"})
            # The lab's own firewall state is another namespace's: untouched.
            self.ostra("network", "firewall", "load")
            self.assertNotIn("shellAccess", {n for n, on in self.rulesets().items() if on})
            run(["ip", "netns", "del", again])
            run(["ip", "netns", "add", again])
            run([OSTRACLI, *words, "load"], env=self.env)
            self.assertEqual(enabled(), fresh, "the deleted namespace's state was inherited")
        finally:
            run(["ip", "netns", "del", again], check=False)

    def rulesets(self):
        return {r["Name"]: r["Enabled"]
                for r in self.ostra("network", "firewall", "ruleset", "list")}


class SameAsSimulatedTest(Lab):
    """Every firewall listing of both hosts, after the same changes."""

    LISTINGS = [["firewall", "get"], ["firewall", "ruleset", "list"],
                ["firewall", "ruleset", "rule", "list"],
                ["firewall", "ruleset", "allowedip", "list"]]

    def sim(self, *words):
        done = run([OSTRACLI, "--host", self.db, "--formatter", "json", "network", *words],
                   check=False)
        return done.returncode, done.stdout, done.stderr

    def linux(self, *words):
        done = run([OSTRACLI, "--host", f"netns:{self.ns}", "--formatter", "json", "network",
                    *words], check=False, env=self.env)
        self.assertEqual(self.other_table(), self.other)
        return done.returncode, done.stdout, done.stderr

    def compare(self):
        names = [r["Name"] for r in json.loads(self.sim("firewall", "ruleset", "list")[1])]
        listings = self.LISTINGS + [["firewall", "ruleset", "client", "get", "-r", n]
                                    for n in names]
        for words in listings:
            self.assertEqual(self.linux(*words), self.sim(*words), words)
        for formatter in ("table", "simple"):
            words = ["--formatter", formatter, "network", "firewall", "ruleset", "allowedip",
                     "list"]
            self.assertEqual(run([OSTRACLI, "--host", f"netns:{self.ns}", *words],
                                 env=self.env).stdout,
                             run([OSTRACLI, "--host", self.db, *words]).stdout)

    def test_every_listing_matches_the_demo_host(self):
        self.db = os.path.join(self.tmp, "demo.db")
        ostrahost = os.path.join(os.path.dirname(OSTRACLI), "ostrahost")
        run([ostrahost, "init", self.db, "--profile", "demo"])
        self.linux("firewall", "load")
        self.compare()
        for words in [
            ["firewall", "ruleset", "set", "-r", "shellAccess", "-e", "true"],
            ["firewall", "ruleset", "allowedip", "add", "-r", "shellAccess", "-i", "fd00:30::5"],
            ["firewall", "ruleset", "allowedip", "add", "-r", "shellAccess", "-i", "10.1.2.3"],
            ["firewall", "ruleset", "allowedip", "add", "-r", "shellAccess", "-i", "10.9.0.0/24"],
            ["firewall", "ruleset", "allowedip", "remove", "-r", "shellAccess", "-i",
             "192.168.40.7"],
            ["firewall", "ruleset", "set", "-r", "logForwarder", "-a", "false", "-e", "true"],
            ["firewall", "ruleset", "allowedip", "add", "-r", "logForwarder", "-i", "2001:db8::/32"],
            ["firewall", "ruleset", "client", "add", "-r", "migrationLink"],
            ["firewall", "ruleset", "client", "remove", "-r", "heartbeatRelay"],
            ["firewall", "ruleset", "client", "remove", "-r", "timeSync"],
            ["firewall", "set", "-d", "true"],
            ["firewall", "set", "-e", "false"],
            ["firewall", "ruleset", "set", "-r", "consoleWeb", "-e", "false"],
            ["firewall", "ruleset", "allowedip", "add", "-r", "shellAccess", "-i", "10.1.2.3"],
        ]:
            self.assertEqual(self.linux(*words), self.sim(*words), words)
        self.compare()


if __name__ == "__main__":
    OSTRACLI = os.path.abspath(sys.argv.pop(1))
    CATALOGUE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
