#!/usr/bin/env python3
"""Dry runs, the change log and ostrahost diff, end to end.

    change_report_check.py OSTRACLI OSTRAHOST DRY_PROBE

- Every command of the live tree that changes the host (by its name, as
  command_tree.CHANGING tells) runs on a copy of the demo host with the base
  invocation of bad_input.py, once as a dry run (DRY_PROBE runs the line with
  the library's dry run on, as the command host's --dry-run does) and once for
  real. The dry run must leave the exported host byte for byte as it was, end
  with the real run's exit status, and report exactly what `ostrahost diff`
  finds between the host before and after the real run. A batch is checked
  the same way.
- ostrahost diff: its exit statuses (equal, different, unreadable, invalid),
  reordering being no difference, and two hosts of many routes compared in
  bounded memory.
- The change log, kept by default: an entry for each kept change and none for
  a refused, undone or killed one; the entries before it read the same after
  each new change; --since, --keep, and the JSON form.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bad_input  # noqa: E402
from command_tree import CHANGING  # noqa: E402

TIMEOUT = 60
FAILURES = []


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=TIMEOUT, **kwargs)


class Kit:
    def __init__(self, cli, host_tool, probe, tmp):
        self.cli, self.host_tool, self.probe, self.tmp = cli, host_tool, probe, tmp
        self.tools = bad_input.Tools(cli, host_tool, tmp)

    def export(self, db):
        return self.tools.export(db)

    def fresh(self, tag):
        return self.tools.fresh_host(tag)

    def dry(self, db, args):
        """(report, status) of a dry run of args on db."""
        done = run([self.probe, db] + args)
        lines = done.stdout.decode().splitlines()
        if done.returncode != 0 or len(lines) < 2:
            raise RuntimeError(f"dry_probe failed on {args}: {done.stderr.decode()[:300]}")
        return json.loads(lines[-2]), int(lines[-1])

    def diff(self, a, b):
        done = run([self.host_tool, "diff", a, b, "--formatter", "json"])
        if done.returncode not in (0, 1):
            raise RuntimeError(f"ostrahost diff failed: {done.stderr.decode()[:300]}")
        report = json.loads(done.stdout)
        if (done.returncode == 1) != bool(report.get("changes")):
            fail(f"diff exit {done.returncode} disagrees with its report {report}")
        return report

    def log(self, db):
        done = run([self.host_tool, "log", "--host", db, "--formatter", "json"], check=True)
        return json.loads(done.stdout)


def check_command(kit, command):
    path = command["path"]
    args = bad_input.base_args(command)
    db = kit.fresh("dry")
    for setup in bad_input.SETUP.get(path, []):
        kit.tools.run(db, setup)
    before_copy = db + ".before"
    shutil.copyfile(db, before_copy)
    before = kit.export(db)
    report, dry_status = kit.dry(db, args)
    if kit.export(db) != before:
        fail(f"{path}: the dry run changed the host")
    earlier = kit.log(db)
    status, _, err = kit.tools.run(db, args)
    if status != dry_status:
        fail(f"{path}: dry run ended {dry_status}, the real run {status} ({err.decode()[:200]})")
    expected = kit.diff(before_copy, db)
    if report != expected:
        fail(f"{path}: the dry run reported {report}, the real run changed {expected}")
    # The log entry of the kept change tells the same (IPsec keys masked),
    # and the entries of the setup still tell what they told before it.
    entries = kit.log(db)
    if entries[:len(earlier)] != earlier:
        fail(f"{path}: the entries before the change read {entries[:len(earlier)]}, "
             f"before it {earlier}")
    entries = entries[len(earlier):]
    logged = entries[-1]["changes"].get("changes", []) if entries else []
    if len(entries) > 1 or bool(entries) != bool(expected.get("changes")) or \
            len(logged) != len(expected.get("changes", [])) or \
            [c for c in logged if c["kind"] != "ipsecSAs"] != \
            [c for c in expected.get("changes", []) if c["kind"] != "ipsecSAs"]:
        fail(f"{path}: the log holds {entries}, the real run changed {expected}")
    return bool(expected.get("changes"))


def check_dry_runs(kit):
    commands = bad_input.list_commands(kit.tools, [], 2)
    changing = [c for c in commands if c["path"].split()[-1] in CHANGING]
    changed = 0
    for command in changing:
        try:
            changed += check_command(kit, command)
        except (KeyError, RuntimeError) as problem:
            fail(f"{command['path']}: {problem}")
    # Most base invocations change the demo host; a table that went stale
    # would make every comparison trivially empty.
    if changed < len(changing) // 2:
        fail(f"only {changed} of {len(changing)} commands changed the host")
    print(f"dry runs: {len(changing)} commands, {changed} of them changed the host")

    # A batch: the lines' changes together, nothing kept.
    db = kit.fresh("batch")
    batch = os.path.join(kit.tmp, "lines.txt")
    with open(batch, "w") as out:
        out.write("network vswitch standard add -v labSwitch\n"
                  "network vswitch standard portgroup add -v labSwitch -p labGroup\n"
                  "network ip dns server add -s 10.20.0.54\n")
    before_copy = db + ".before"
    shutil.copyfile(db, before_copy)
    before = kit.export(db)
    report, status = kit.dry(db, ["--batch", batch])
    if status != 0 or kit.export(db) != before:
        fail(f"batch dry run: status {status}, host changed: {kit.export(db) != before}")
    done = run([kit.cli, "--host", db, "--batch", batch])
    if done.returncode != 0:
        fail(f"batch failed: {done.stderr.decode()[:200]}")
    expected = kit.diff(before_copy, db)
    if report != expected or len(expected.get("changes", [])) != 2:
        fail(f"batch dry run reported {report}, the batch changed {expected}")

    # A kept batch whose middle line fails and is undone: one log entry, of
    # the worst status, holding what the whole-host diff finds.
    earlier = kit.log(db)
    with open(batch, "w") as out:
        out.write("network vswitch standard add -v keptSwitch\n"
                  "network vswitch standard portgroup add -v nowhere -p lost\n"
                  "network ip dns server add -s 10.20.0.55\n")
    shutil.copyfile(db, before_copy)
    done = run([kit.cli, "--host", db, "--keep-going", "--batch", batch])
    expected = kit.diff(before_copy, db)
    entries = kit.log(db)
    if entries[:len(earlier)] != earlier:
        fail(f"the batch's entry changed those before it: {entries}, before {earlier}")
    entries = entries[len(earlier):]
    if done.returncode != 1 or len(entries) != 1 or entries[0]["status"] != 1 or \
            entries[0]["command"].count("\n") != 2 or entries[0]["changes"] != expected or \
            len(expected.get("changes", [])) != 2:
        fail(f"kept batch: exit {done.returncode}, log {entries}, diff {expected}")


def check_diff(kit):
    a = kit.fresh("diffa")
    description = os.path.join(kit.tmp, "demo.json")
    with open(description, "wb") as out:
        out.write(kit.export(a))
    # A host and its own description are equal, both ways round.
    for left, right in ((a, description), (description, a)):
        done = run([kit.host_tool, "diff", left, right])
        if done.returncode != 0 or done.stdout:
            fail(f"diff of a host and its description: exit {done.returncode}, {done.stdout!r}")
    # Reordered collections are no difference.
    host = json.loads(kit.export(a))
    host["nics"].reverse()
    host["vswitches"].reverse()
    for vswitch in host["vswitches"]:
        vswitch.get("portgroups", []).reverse()
    host["routes"].reverse()
    reordered = os.path.join(kit.tmp, "reordered.json")
    with open(reordered, "w") as out:
        json.dump(host, out)
    done = run([kit.host_tool, "diff", a, reordered])
    if done.returncode != 0 or done.stdout:
        fail(f"reordered description differs: exit {done.returncode}, {done.stdout!r}")
    # A change shows in the text form, one line each.
    b = kit.fresh("diffb")
    kit.tools.run(b, ["network", "vswitch", "standard", "set", "-v", "coreSwitch", "-m", "9000"])
    done = run([kit.host_tool, "diff", a, b])
    if done.returncode != 1 or done.stdout != b"~ vswitches coreSwitch mtu: 1500 -> 9000\n":
        fail(f"diff of an MTU change: exit {done.returncode}, {done.stdout!r}")
    # Errors: one line on stderr, exit 2, nothing on stdout.
    bad_json = os.path.join(kit.tmp, "bad.json")
    with open(bad_json, "w") as out:
        out.write('{"nics": [')
    unknown = os.path.join(kit.tmp, "unknown.json")
    with open(unknown, "w") as out:
        out.write('{"nics": [{"name": "vmnic9", "colour": "red"}]}')
    for tag, args in (("missing", [a, os.path.join(kit.tmp, "nothing.db")]),
                      ("not JSON", [a, bad_json]),
                      ("unknown field", [unknown, a]),
                      ("one host", [a]),
                      ("bad formatter", [a, b, "--formatter", "xml"])):
        done = run([kit.host_tool, "diff"] + args)
        lines = done.stderr.decode().splitlines()
        if done.returncode != 2 or done.stdout or not lines or len(lines) > 2:
            fail(f"diff with {tag}: exit {done.returncode}, out {done.stdout!r}, err {lines}")
    if b"colour" not in run([kit.host_tool, "diff", unknown, a]).stderr:
        fail("diff does not name the unknown field")


def check_large_diff(kit):
    routes = int(os.environ.get("CHANGE_REPORT_ROUTES", "30000"))
    a = os.path.join(kit.tmp, "large-a.db")
    b = os.path.join(kit.tmp, "large-b.db")
    for db in (a, b):
        run([kit.host_tool, "generate", db, "--routes", str(routes)], check=True)
    kit.tools.run(b, ["network", "ip", "route", "ipv4", "add", "--network", "172.31.0.0/16",
                      "--gateway", "10.20.0.254"])
    # A route of the demo part of the generated host goes.
    kit.tools.run(b, ["network", "ip", "route", "ipv4", "remove", "--network",
                      "192.168.100.0/24", "--gateway", "10.20.0.254"])
    # Measured in a child of its own, so that its peak is the diff's alone.
    code = ("import resource,subprocess,sys,time;t=time.monotonic();"
            "d=subprocess.run(sys.argv[1:],capture_output=True);sys.stdout.buffer.write(d.stdout);"
            "sys.stderr.write('%d %f %d' % (d.returncode,time.monotonic()-t,"
            "resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))")
    done = run([sys.executable, "-c", code, kit.host_tool, "diff", a, b])
    status, seconds, peak = done.stderr.decode().split()
    done.returncode, seconds, peak = int(status), float(seconds), int(peak) // 1024
    lines = done.stdout.decode().splitlines()
    if done.returncode != 1 or lines != ["+ routes defaultTcpipStack 172.31.0.0/16",
                                         "- routes defaultTcpipStack 192.168.100.0/24"]:
        fail(f"large diff: exit {done.returncode}, {lines[:5]}")
    print(f"diff of two hosts of {routes} routes: {seconds:.2f} s, peak {peak} MiB")
    # A sanitized build's shadow memory and quarantine say nothing of the
    # diff's own: its bound is checked on the plain build.
    if peak >= 64 and not os.environ.get("OSTRA_SANITIZED"):
        fail(f"the diff took {peak} MiB")


def check_log(kit):
    db = kit.fresh("log")
    if kit.log(db):
        fail("a new host has log entries")
    # A host keeps its log unless told otherwise.
    status, _, _ = kit.tools.run(db, ["network", "vswitch", "standard", "add", "-v", "logSwitch"])
    entries = kit.log(db)
    if status != 0 or len(entries) != 1 or entries[0]["status"] != 0 or \
            entries[0]["changes"] != {"changes": [{"op": "add", "kind": "vswitches",
                                                   "key": "logSwitch",
                                                   "after": entries[0]["changes"]["changes"][0]
                                                   .get("after", "")}]}:
        fail(f"one kept change: {entries}")
    text = run([kit.host_tool, "log", "--host", db]).stdout.decode().splitlines()
    if len(text) != 2 or not text[1].startswith("  + vswitches logSwitch"):
        fail(f"the log as text: {text}")
    # Refused, read-only, set-to-the-same and --atomic runs leave no entry.
    for args in (["network", "vswitch", "standard", "add", "-v", "logSwitch"],
                 ["network", "vswitch", "standard", "list"],
                 ["network", "vswitch", "standard", "set", "-v", "logSwitch", "-m", "1500"],
                 ["--atomic", "network", "vswitch", "standard", "portgroup", "add", "-v",
                  "nowhere", "-p", "lost"]):
        kit.tools.run(db, args)
    if len(kit.log(db)) != 1:
        fail(f"runs that kept no change were logged: {kit.log(db)[1:]}")
    # --since: nothing after the future, everything after the past.
    for since, count in (("2999-01-01", 0), ("2000-01-01T00:00:00Z", 1)):
        done = run([kit.host_tool, "log", "--host", db, "--since", since, "--formatter", "json"])
        if done.returncode != 0 or len(json.loads(done.stdout)) != count:
            fail(f"log --since {since}: {done.returncode} {done.stdout[:200]!r}")
    if run([kit.host_tool, "log", "--host", db, "--since", "yesterday"]).returncode != 2:
        fail("log --since takes a word that is no time")
    # --keep: the newest entries stay.
    run([kit.host_tool, "log", "--host", db, "--keep", "2"], check=True)
    for mtu in ("2000", "3000", "4000"):
        kit.tools.run(db, ["network", "vswitch", "standard", "set", "-v", "logSwitch", "-m", mtu])
    entries = kit.log(db)
    afters = [e["changes"]["changes"][0].get("after") for e in entries]
    if afters != ["3000", "4000"]:
        fail(f"log --keep 2 kept {afters}")
    # IPsec keys never reach the log in the clear.
    sa = bad_input.BASE["network ip ipsec sa add"]
    args = ["network", "ip", "ipsec", "sa", "add"]
    for name, value in sa.items():
        args += ["--" + name, value]
    status, _, err = kit.tools.run(db, args)
    logged = run([kit.host_tool, "log", "--host", db, "--formatter", "json"]).stdout.decode()
    if status != 0 or "ipsecSAs" not in logged or sa["encryption-key"] in logged or \
            sa["integrity-key"] in logged:
        fail(f"an IPsec SA in the log: status {status} {err[:200]!r}: {logged[-400:]}")
    run([kit.host_tool, "log", "--host", db, "--keep", "2"], check=True)
    # A batch killed before its end keeps nothing and logs nothing.
    fifo = os.path.join(kit.tmp, "batch.fifo")
    os.mkfifo(fifo)
    before = kit.export(db)
    process = subprocess.Popen([kit.cli, "--host", db, "--batch", fifo],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(fifo, "w") as writer:
        writer.write("network vswitch standard add -v killedSwitch\n")
        writer.flush()
        time.sleep(0.5)
        process.send_signal(signal.SIGKILL)
        process.wait()
    if kit.export(db) != before or len(kit.log(db)) != 2:
        fail("a killed batch left a change or a log entry")
    # --keep 0: no log at all.
    run([kit.host_tool, "log", "--host", db, "--keep", "0"], check=True)
    kit.tools.run(db, ["network", "vswitch", "standard", "set", "-v", "logSwitch", "-m", "5000"])
    if kit.log(db):
        fail(f"log --keep 0 still logs: {kit.log(db)}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="change-reports-") as tmp:
        kit = Kit(sys.argv[1], sys.argv[2], sys.argv[3], tmp)
        check_large_diff(kit)
        check_diff(kit)
        check_log(kit)
        check_dry_runs(kit)
    print(f"{0 if FAILURES else 1} passed, {1 if FAILURES else 0} failed")
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
