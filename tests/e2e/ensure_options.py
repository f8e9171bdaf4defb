#!/usr/bin/env python3
"""--may-exist, --if-exists, --quiet and sets to the value held, over the tree.

Every add, remove and set command of the live tree (read through
ostracli's machine-readable help) must have a row in ADDS, REMOVES or SETS
below, or a reason in NOT_COVERED: a new command without one fails here.
Each row runs on a fresh copy of the demo host, and the same checks apply to
every row:

- the add works; again plainly it is refused (status 1), unless the add is
  idempotent already or answers false for an object that exists (the row
  says which); with --may-exist it succeeds, prints nothing and the
  exported host is byte for byte what it was; with --may-exist and other
  values (the row's "differ" words) it is refused, naming what differs,
  and changes nothing; --if-exists does not excuse an add;
- the remove works with -q, printing nothing; again with --if-exists it
  succeeds, prints nothing and changes nothing; again plainly it is
  refused; --may-exist does not excuse a remove. A remove that is
  idempotent already succeeds again as it always did, and changes nothing.

SETS are set commands whose second run sets the value the first one left:
it must succeed and change nothing.

Usage: ensure_options.py OSTRACLI OSTRAHOST
"""
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile

CLI, HOST = sys.argv[1], sys.argv[2]

# An add, the remove that takes it back, and an add of the same object with
# other values (None: the object has no values besides its identity).
# "idempotent": the plain add of an object that is there succeeds already
# (and "remove idempotent": the plain remove of one that is not);
# "declines": the plain add of an object that is there answers false.
ADDS = [
    {"add": "ip dns server add -s 10.9.9.9", "remove": "ip dns server remove -s 10.9.9.9"},
    {"add": "ip dns search add -d trust.example", "remove": "ip dns search remove -d trust.example"},
    {"add": "ip route ipv4 add -n 10.77.0.0/16 -g 10.20.0.254",
     "remove": "ip route ipv4 remove -n 10.77.0.0/16 -g 10.20.0.254",
     "differ": "ip route ipv4 add -n 10.77.0.0/16 -g 10.20.0.1"},
    {"add": "ip route ipv6 add -n 2001:db8:77::/48 -g 2001:db8:20::1",
     "remove": "ip route ipv6 remove -n 2001:db8:77::/48 -g 2001:db8:20::1",
     "differ": "ip route ipv6 add -n 2001:db8:77::/48 -g 2001:db8:20::fe"},
    {"add": "ip ipsec sa add --sa-name saT --sa-source 2001:db8::1 --sa-destination 2001:db8::2 "
            "--sa-spi 0x1234 --encryption-algorithm null --integrity-algorithm hmac-sha1 "
            "--integrity-key 0x00112233445566778899aabbccddeeff00112233",
     "remove": "ip ipsec sa remove --sa-name saT",
     "differ": "ip ipsec sa add --sa-name saT --sa-source 2001:db8::1 --sa-destination 2001:db8::2 "
               "--sa-spi 0x1234 --encryption-algorithm null --integrity-algorithm hmac-sha1 "
               "--integrity-key 0xffeeddccbbaa99887766554433221100ffeeddcc"},
    {"add": "ip ipsec sp add --sp-name spT --sp-source 2001:db8::/64 --sp-destination "
            "2001:db8:1::/64 --source-port 0 --destination-port 0 --action none",
     "remove": "ip ipsec sp remove --sp-name spT",
     "differ": "ip ipsec sp add --sp-name spT --sp-source 2001:db8::/64 --sp-destination "
               "2001:db8:1::/64 --source-port 0 --destination-port 0 --action discard"},
    {"add": "ip interface add -i tvk20 -p 'VM Traffic'", "remove": "ip interface remove -i tvk20",
     "differ": "ip interface add -i tvk20 -p Migration"},
    {"add": "ip interface ipv6 address add -i tvk0 -I 2001:db8:99::5/64",
     "remove": "ip interface ipv6 address remove -i tvk0 -I 2001:db8:99::5/64",
     "differ": "ip interface ipv6 address add -i tvk0 -I 2001:db8:99::5/80"},
    {"add": "ip interface tag add -i tvk3 -t TimeSync",
     "remove": "ip interface tag remove -i tvk3 -t TimeSync", "idempotent": True},
    {"add": "ip netstack add -N stackT", "remove": "ip netstack remove -N stackT"},
    {"add": "ip hosts add -I 10.9.9.10 -H host-t -A alias-one",
     "remove": "ip hosts remove -I 10.9.9.10 -H host-t",
     "differ": "ip hosts add -I 10.9.9.10 -H host-t -A alias-two"},
    {"add": "nic attachment add -t vmnic1 -b vmnic2 -v 300",
     "remove": "nic attachment remove -t vmnic1 -b vmnic2",
     "differ": "nic attachment add -t vmnic1 -b vmnic2 -v 301"},
    {"add": "vswitch standard add -v swT", "remove": "vswitch standard remove -v swT",
     "differ": "vswitch standard add -v swT -P 256"},
    # Every NIC of the demo host is an uplink: one is freed first.
    {"setup": "vswitch standard uplink remove -v coreSwitch -u vmnic1",
     "add": "vswitch standard uplink add -v storageSwitch -u vmnic1",
     "remove": "vswitch standard uplink remove -v storageSwitch -u vmnic1",
     "differ": "vswitch standard uplink add -v coreSwitch -u vmnic1"},
    {"add": "vswitch standard portgroup add -p pgT -v coreSwitch",
     "remove": "vswitch standard portgroup remove -p pgT -v coreSwitch",
     "differ": "vswitch standard portgroup add -p pgT -v storageSwitch"},
    {"add": "firewall ruleset allowedip add -r shellAccess -i 10.9.0.0/24",
     "remove": "firewall ruleset allowedip remove -r shellAccess -i 10.9.0.0/24"},
    {"setup": "firewall ruleset set -r timeSync -a false",
     "add": "firewall ruleset allowedip add -r timeSync -i 2001:db8:9::7",
     "remove": "firewall ruleset allowedip remove -r timeSync -i 2001:db8:9::7"},
    # The demo host has contexts 0 and 1 of at most 4.
    {"add": "ens lcore add -l 2", "remove": "ens lcore remove -l 2", "declines": True},
    # The switch of a context is a setting of it: associating again, and
    # taking away a switch the context does not have, answer true.
    {"add": "ens lcore switch add -l 1 -s coreSwitch", "remove": "ens lcore switch remove -l 1",
     "idempotent": True, "remove idempotent": True},
]

# Removes of objects the demo host has, which no add of ours makes. The
# demo host's timeSync ruleset has one client: the remove takes the last.
REMOVES = [
    "ip neighbor remove -v 4 -a 10.20.0.1 -i tvk0",
    "firewall ruleset client remove -r timeSync",
]

NOT_COVERED = {
    "network firewall ruleset client add": "a client is counted, not named: each add is one "
                                           "more, so none exists already",
}

# Set commands: the second run sets the value the first one left.
SETS = [
    "ip set --ipv6-enabled false",
    "ip interface set -i tvk3 -m 1400",
    "ip interface ipv4 set -i tvk3 -t static -I 10.40.0.9 -N 255.255.255.0",
    "ip netstack set -N driftway -c cubic",
    "vswitch standard set -v coreSwitch -m 9000",
    "vswitch standard portgroup set -p 'VM Traffic' -v 42",
    "vswitch standard policy security set -v coreSwitch -f true",
    "vswitch standard portgroup policy shaping set -p Migration -e false",
    "firewall set --enabled true",
    "firewall set --default-action false",
    "firewall ruleset set -r timeSync -a true -e false",
    "firewall ruleset set -r shellAccess -a false -e true",
    "nic set -n vmnic4 -p mii",
    "nic ring current set -n vmnic0 -r 1024",
    "ip interface ipv6 set -i tvk3 -e true -r false",
    "nic vlan stats set -n vmnic0 -e true",
    "nic coalesce set -n vmnic0 -r 40 -a false",
    "nic coalesce low set -n vmnic0 -p 1000 -r 10",
    "nic coalesce high set -n vmnic0 -p 90000 -r 80",
    "nic cso set -n vmnic0 -e 1",
    "nic tso set -n vmnic0 -e 0",
    "nic sg set -n vmnic0 -e 1",
    "nic pauseParams set -n vmnic0 -a false -r true -t true",
    "nic queue loadbalancer set -n vmnic0 --rsslb false",
    "nic queue loadbalancer state set -n vmnic0 -e false",
    "nic queue loadbalancer plugin set -n vmnic0 -m nqkestrel -p latency -e true",
    "nic queue count set -n vmnic0 --rx true -q 4",
    "nic software set -n vmnic0 --ipv4cso true",
    "vswitch standard policy shaping set -v coreSwitch -e true -b 1000 -k 2000 -t 4096",
    "vswitch standard policy failover set -v coreSwitch -l iphash -n false",
    "vswitch standard portgroup policy failover set -p Migration -l iphash",
    "vswitch standard portgroup policy security set -p Migration -o true",
    "vswitch dvs corvex lacp timeout set -l 1 -s dvs-west -t true",
    "ens maxLcores set -n 3",
    "ens lcore affinity set -l 1 -a 0",
]

# A change file as a script would keep one: applied once, then rerun after a
# partial failure with --may-exist --if-exists, it must succeed and change
# nothing the second time.
CHANGE_FILE = """\
network ip dns server add -s 10.9.9.9
network vswitch standard uplink remove -v coreSwitch -u vmnic1
network ip dns server remove -s 10.20.0.53
network ip route ipv4 add -n 10.77.0.0/16 -g 10.20.0.254
network ip route ipv4 remove -n 192.168.100.0/24 -g 10.20.0.254
network ip netstack add -N stackT
network ip hosts add -I 10.9.9.10 -H host-t -A alias-one
network ip hosts remove -I 10.20.0.40 -H store01.lab.example
network vswitch standard add -v swT
network vswitch standard uplink add -v swT -u vmnic1
network vswitch standard portgroup add -p pgT -v swT
network vswitch standard portgroup set -p pgT -v 77
network vswitch standard portgroup remove -p "Storage B" -v storageSwitch
network ip interface add -i tvk20 -p pgT
network ip interface tag add -i tvk20 -t TimeSync
network ip interface ipv6 address add -i tvk20 -I 2001:db8:99::5/64
network nic attachment add -t vmnic1 -b vmnic2 -v 300
network firewall ruleset allowedip add -r shellAccess -i 10.9.0.0/24
network firewall ruleset set -r timeSync -a true -e false
network ip neighbor remove -v 4 -a 10.20.0.254 -i tvk0
"""

failures = []


def run(host, words, *options):
    args = [CLI, "--host", host, *options, "network", *split(words)]
    done = subprocess.run(args, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def split(words):
    import shlex
    return shlex.split(words)


def export(host):
    return subprocess.run([HOST, "export", "--host", host], capture_output=True, text=True,
                          check=True).stdout


def expect(what, cond, detail=""):
    if not cond:
        failures.append(f"{what}: {detail}")


def tree_commands():
    """Every add, remove and set command of the tree, as "network ..."."""

    def help_of(path):
        done = subprocess.run([CLI, "--formatter", "json", *path, "--help"], capture_output=True,
                              check=True)
        return json.loads(done.stdout)

    found = []

    def walk(path):
        for child in help_of(path)["children"]:
            sub = path + [child["name"]]
            if child["kind"] == "namespace":
                walk(sub)
            elif sub[-1] in ("add", "remove", "set"):
                found.append(" ".join(sub))

    walk(["network"])
    return found


def command_of(words):
    path = ["network"]
    for word in split(words):
        if word.startswith("-"):
            break
        path.append(word)
    return " ".join(path)


def check_add(master, work, row):
    shutil.copyfile(master, work)
    if "setup" in row:
        status, _, err = run(work, row["setup"])
        expect(row["add"], status == 0, f"setup: {err!r}")
    name = row["add"]
    status, out, err = run(work, row["add"])
    expect(name, status == 0 and out.strip() == "true", f"first add: {status} {out!r} {err!r}")
    held = export(work)
    status, out, err = run(work, row["add"])
    if row.get("declines"):
        # The answer it always gave, with or without --if-exists.
        for options in ((), ("--if-exists",)):
            status, out, err = run(work, row["add"], *options)
            expect(name, (status, out, err) == (0, "false\n", ""),
                   f"add again {options}: {status} {out!r} {err!r}")
        expect(name, export(work) == held, "a declined add changed the host")
    elif not row.get("idempotent"):
        expect(name, status == 1 and err, f"plain add again: {status} {err!r}")
        # --if-exists excuses a missing object of a remove, never an add.
        status, out, err = run(work, row["add"], "--if-exists")
        expect(name, status == 1, f"--if-exists excused an add: {status}")
    status, out, err = run(work, row["add"], "--may-exist")
    # An add that succeeds again anyway reports it as it always did.
    silent = ("true\n" if row.get("idempotent") else "")
    expect(name, (status, out, err) == (0, silent, ""), f"--may-exist: {status} {out!r} {err!r}")
    expect(name, export(work) == held, "--may-exist changed the host")
    if row.get("differ"):
        status, out, err = run(work, row["differ"], "--may-exist")
        expect(name, status == 1 and re.search(r"\((its|it|the) [^)]+\)$", err.strip()),
               f"--may-exist with other values: {status} {err!r}")
        expect(name, export(work) == held, "a refused --may-exist changed the host")
    check_remove(work, row["remove"], row.get("remove idempotent", False))


def check_remove(work, words, idempotent=False):
    status, out, err = run(work, words, "-q")
    expect(words, (status, out) == (0, ""), f"quiet remove: {status} {out!r} {err!r}")
    gone = export(work)
    # A remove that succeeds again anyway reports it as it always did.
    silent = "true\n" if idempotent else ""
    status, out, err = run(work, words, "--if-exists")
    expect(words, (status, out, err) == (0, silent, ""), f"--if-exists: {status} {out!r} {err!r}")
    expect(words, export(work) == gone, "--if-exists changed the host")
    status, out, err = run(work, words)
    if idempotent:
        expect(words, (status, out) == (0, "true\n"), f"plain remove again: {status} {err!r}")
    else:
        expect(words, status == 1 and err, f"plain remove again: {status} {err!r}")
        status, out, err = run(work, words, "--may-exist")
        expect(words, status == 1, f"--may-exist excused a remove: {status}")
    expect(words, export(work) == gone, "a remove again changed the host")
    # Both options at once, as a rerun of a change file gives them.
    status, out, err = run(work, words, "--may-exist", "--if-exists")
    expect(words, (status, out, err) == (0, silent, ""), f"both options: {status} {out!r} {err!r}")


def check_set(master, work, words):
    shutil.copyfile(master, work)
    status, out, err = run(work, words)
    expect(words, status == 0, f"first set: {status} {err!r}")
    held = export(work)
    status, out, err = run(work, words)
    expect(words, (status, out.strip()) == (0, "true"), f"set to the value held: {status} {err!r}")
    expect(words, export(work) == held, "a set to the value held changed the host")
    status, out, err = run(work, words, "--quiet")
    expect(words, (status, out, err) == (0, "", ""), f"quiet set: {status} {out!r} {err!r}")


def check_rerun(master, work):
    shutil.copyfile(master, work)
    lines = [line for line in CHANGE_FILE.splitlines() if line.strip()]
    expect("change file", len(lines) == 20, f"{len(lines)} lines")

    def batch(*options):
        return subprocess.run([CLI, "--host", work, *options, "--batch", "-"], input=CHANGE_FILE,
                              capture_output=True, text=True, timeout=120)

    first = batch()
    expect("change file", first.returncode == 0, f"first run: {first.returncode} {first.stderr!r}")
    applied = export(work)
    plain = batch()
    expect("change file", plain.returncode == 1, "a plain rerun is refused at its first add")
    expect("change file", export(work) == applied, "a refused rerun changed the host")
    again = batch("--may-exist", "--if-exists", "-q")
    expect("change file", (again.returncode, again.stdout, again.stderr) == (0, "", ""),
           f"rerun: {again.returncode} {again.stdout!r} {again.stderr!r}")
    expect("change file", export(work) == applied, "the rerun changed the host")


def main():
    with tempfile.TemporaryDirectory() as scratch:
        master = os.path.join(scratch, "demo.db")
        subprocess.run([HOST, "init", master, "--profile", "demo"], check=True,
                       capture_output=True)
        work = os.path.join(scratch, "work.db")

        covered = {command_of(row["add"]) for row in ADDS}
        covered |= {command_of(row["remove"]) for row in ADDS}
        covered |= {command_of(words) for words in REMOVES}
        covered |= {command_of(words) for words in SETS}
        for command in tree_commands():
            expect(command, command in covered or command in NOT_COVERED,
                   "an add, remove or set without a row here")

        for row in ADDS:
            check_add(master, work, row)
        for words in REMOVES:
            shutil.copyfile(master, work)
            check_remove(work, words)
        for words in SETS:
            check_set(master, work, words)

        check_rerun(master, work)

        # Data results still print under --quiet.
        status, out, _ = run(master, "vswitch standard list", "-q")
        expect("quiet list", status == 0 and "coreSwitch" in out, f"{status} {out!r}")
        # Errors still reach standard error under --quiet.
        status, out, err = run(master, "vswitch standard remove -v nosuchSwitch", "-q")
        expect("quiet error", status == 1 and out == "" and "nosuchSwitch" in err,
               f"{status} {out!r} {err!r}")

    for failure in failures:
        print("FAIL", failure)
    total = len(ADDS) + len(REMOVES) + len(SETS)
    print(f"{total - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
