#!/usr/bin/env python3
"""Whole-host snapshots: saved, listed, restored and deleted, whole or not at all.

  names         a name that is empty, too long, holds '/' or a control
                character, or starts with '.' is refused before anything is
                made; an unknown name is one line and exit status 1
  round trip    a host saved, changed and restored exports byte for byte as it
                did when saved; a second save under one name is refused and
                keeps the first; delete removes it from the list
  old layout    a snapshot of the previous store layout restores through the
                migration and exports as that release exported it; the
                snapshot file itself is left as it was
  damaged       a snapshot that is no host state is refused and the host is
                left as it was
  lock          save and restore wait while another process holds the host's
                write lock, and then complete
  kills         saves and restores killed with SIGKILL at random moments leave
                the host as it was or as the snapshot holds it, and a snapshot
                that is listed is whole

Usage: snapshot_test.py OSTRACLI OSTRAHOST [--seed N] [--kills N]
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import changes  # noqa: E402
from changes import report, require_sqlite, sound, sqlite3  # noqa: E402


class Tools(changes.Tools):
    def host_run(self, *args):
        return subprocess.run([self.host, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)

    def snapshot(self, db, *words):
        return self.host_run("snapshot", *words, "--host", db)

    def export(self, db):
        result = self.host_run("export", "--host", db)
        assert result.returncode == 0, result.stderr
        return result.stdout

    def change(self, db, *args):
        result = subprocess.run([self.cli, "--host", db, *args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120)
        assert result.returncode == 0, result.stderr
        return result


def expect(problems, what, result, status, stderr=None, stdout=None):
    """Adds a problem unless result has the status (and the exact texts given)."""
    got_err = result.stderr.decode(errors="replace")
    if result.returncode != status:
        problems.append("%s: exit status %d, not %d (%r)" % (what, result.returncode, status,
                                                              got_err))
    elif stderr is not None and got_err != stderr:
        problems.append("%s: said %r, not %r" % (what, got_err, stderr))
    elif stdout is not None and result.stdout.decode() != stdout:
        problems.append("%s: printed %r, not %r" % (what, result.stdout.decode(), stdout))


def names(tools):
    problems = []
    db = tools.fresh("names.db")
    refused = {
        "": "a snapshot name must not be empty",
        "a/b": "the snapshot name \"a/b\" must not hold '/'",
        "x" * 65: "a snapshot name has at most 64 bytes, not 65",
        ".hidden": "the snapshot name \".hidden\" must not start with '.'",
        "..": "the snapshot name \"..\" must not start with '.'",
        "tab\there": "a snapshot name must not hold control characters",
        "new\nline": "a snapshot name must not hold control characters",
    }
    for verb in ("save", "restore", "delete"):
        for name, message in refused.items():
            result = tools.snapshot(db, verb, name)
            expect(problems, "%s %r" % (verb, name), result, 2,
                   "ostrahost: %s\nsee ostrahost --help\n" % message)
    if os.path.exists(db + ".snapshots"):
        problems.append("refused names made the snapshot directory")
    # The longest name and one of other scripts are names like any other.
    for name in ("x" * 64, "vor-änderung 1"):
        expect(problems, "save %r" % name, tools.snapshot(db, "save", name), 0, "")
    for verb in ("restore", "delete"):
        expect(problems, "%s of an unknown name" % verb, tools.snapshot(db, verb, "nope"), 1,
               "ostrahost: there is no snapshot \"nope\" of the host %s\n" % db)
    expect(problems, "list", tools.snapshot(db, "list"), 0, "",
           "vor-änderung 1\n%s\n" % ("x" * 64))
    expect(problems, "snapshot without a verb", tools.host_run("snapshot", "--host", db), 2)
    expect(problems, "snapshot frobnicate", tools.snapshot(db, "frobnicate", "a"), 2,
           "ostrahost: unknown snapshot command frobnicate\nsee ostrahost --help\n")
    expect(problems, "save without a name", tools.snapshot(db, "save"), 2,
           "ostrahost: snapshot save takes one NAME\nsee ostrahost --help\n")
    expect(problems, "list with a name", tools.snapshot(db, "list", "a"), 2,
           "ostrahost: snapshot list takes no arguments\nsee ostrahost --help\n")
    missing = os.path.join(tools.tmp, "missing.db")
    for words in (("save", "a"), ("restore", "a"), ("list",)):
        result = tools.snapshot(missing, *words)
        expect(problems, "%s on a missing host" % words[0], result, 1)
        if os.path.exists(missing) or os.path.exists(missing + ".snapshots"):
            problems.append("%s on a missing host made a file" % words[0])
    print("names: %d refused names on three commands, unknown names and misuse" % len(refused))
    return problems


def round_trip(tools):
    problems = []
    db = tools.fresh("trip.db")
    before = tools.export(db)
    expect(problems, "save", tools.snapshot(db, "before"), 2)  # a verb is required
    expect(problems, "save before", tools.snapshot(db, "save", "before"), 0, "", "")
    mode = os.stat(os.path.join(db + ".snapshots", "before.db")).st_mode & 0o777
    if mode & 0o077:
        problems.append("a snapshot is readable by others (mode %o)" % mode)
    tools.change(db, "network", "vswitch", "standard", "add", "-v", "snapSwitch")
    tools.change(db, "network", "ip", "route", "ipv4", "add", "-n", "10.77.0.0/16",
                 "-g", "10.20.0.1")
    changed = tools.export(db)
    if changed == before:
        problems.append("the changes did not change the export")
    expect(problems, "second save of one name", tools.snapshot(db, "save", "before"), 1,
           "ostrahost: a snapshot named \"before\" exists already; delete it first\n")
    expect(problems, "save after", tools.snapshot(db, "save", "after"), 0, "", "")
    expect(problems, "restore before", tools.snapshot(db, "restore", "before"), 0, "", "")
    if tools.export(db) != before:
        problems.append("the restored host differs from the host when it was saved")
    problems += sound(db)
    expect(problems, "restore after", tools.snapshot(db, "restore", "after"), 0, "", "")
    if tools.export(db) != changed:
        problems.append("restoring the later snapshot did not give back the changes")
    expect(problems, "delete before", tools.snapshot(db, "delete", "before"), 0, "", "")
    expect(problems, "list after delete", tools.snapshot(db, "list"), 0, "", "after\n")
    leftovers = [n for n in os.listdir(db + ".snapshots") if n != "after.db"]
    if leftovers:
        problems.append("files left in the snapshot directory: %s" % leftovers)
    print("round trip: save, change, restore gives the saved host byte for byte")
    return problems


def old_layout(tools):
    problems = []
    work = os.path.join(tools.tmp, "layout2")
    os.makedirs(work, exist_ok=True)
    with tarfile.open(os.path.join(HERE, "layout2", "hosts.tar.gz")) as archive:
        for member in ("demo.db", "demo.json"):
            archive.extract(member, work)
    db = tools.fresh("old.db", "empty")
    os.makedirs(db + ".snapshots")
    snapshot = os.path.join(db + ".snapshots", "release.db")
    shutil.copy(os.path.join(work, "demo.db"), snapshot)
    with open(snapshot, "rb") as f:
        original = f.read()
    expect(problems, "restore of an old layout", tools.snapshot(db, "restore", "release"), 0, "")
    with open(os.path.join(work, "demo.json"), "rb") as f:
        if tools.export(db) != f.read():
            problems.append("a restored old-layout snapshot exports differently from its release")
    with open(snapshot, "rb") as f:
        if f.read() != original:
            problems.append("restoring changed the snapshot file")
    problems += sound(db)
    # A snapshot that is no host state is refused whole.
    before = tools.export(db)
    with open(os.path.join(db + ".snapshots", "junk.db"), "wb") as f:
        f.write(b"not a database at all" * 100)
    result = tools.snapshot(db, "restore", "junk")
    expect(problems, "restore of a damaged snapshot", result, 1)
    if not result.stderr.startswith(b"ostrahost: the snapshot \"junk\" cannot be restored: ") \
            or b".restore." in result.stderr or result.stderr.count(b"\n") != 1:
        problems.append("a damaged snapshot is not one line naming it: %r" % result.stderr)
    foreign = os.path.join(db + ".snapshots", "foreign.db")
    con = sqlite3.connect(foreign)
    con.execute("CREATE TABLE t(x)")
    con.commit()
    con.close()
    expect(problems, "restore of a foreign database", tools.snapshot(db, "restore", "foreign"), 1)
    if tools.export(db) != before:
        problems.append("a refused restore changed the host")
    print("old layout: a release's snapshot restores through the migration; damaged and "
          "foreign snapshots are refused")
    return problems


def lock(tools):
    """Save and restore wait for a writer that holds the lock, then complete."""
    problems = []
    db = tools.fresh("lock.db")
    expect(problems, "save base", tools.snapshot(db, "save", "base"), 0, "")
    for verb, name in (("restore", "base"), ("save", "second")):
        con = sqlite3.connect(db, isolation_level=None)
        con.execute("BEGIN EXCLUSIVE")
        con.execute("UPDATE pnic SET mtu = 1600 WHERE name = 'vmnic0'")
        started = time.monotonic()
        proc = subprocess.Popen([tools.host, "snapshot", verb, name, "--host", db],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        if proc.poll() is not None:
            problems.append("%s did not wait for the writer" % verb)
        con.execute("COMMIT")
        con.close()
        out, err = proc.communicate(timeout=60)
        waited = time.monotonic() - started
        result = subprocess.CompletedProcess(proc.args, proc.returncode, out, err)
        expect(problems, "%s behind a writer" % verb, result, 0, "")
        if waited < 0.4:
            problems.append("%s did not wait for the writer (%.2f s)" % (verb, waited))
        if verb == "restore":
            mtu = sqlite3.connect(db).execute(
                "SELECT mtu FROM pnic WHERE name = 'vmnic0'").fetchone()[0]
            if mtu != 1500:
                problems.append("the restore did not replace the writer's change (mtu %s)" % mtu)
        else:
            snap = sqlite3.connect(os.path.join(db + ".snapshots", "second.db"))
            mtu = snap.execute("SELECT mtu FROM pnic WHERE name = 'vmnic0'").fetchone()[0]
            snap.close()
            if mtu != 1600:
                problems.append("the save did not see the writer's committed change")
    print("lock: save and restore waited for a writer and then completed")
    return problems


def kills(tools, count, rng):
    problems = []
    db = tools.fresh("kill.db")
    # A host large enough that a copy takes a while.
    big = os.path.join(tools.tmp, "kill-big.db")
    if os.path.exists(big):
        os.remove(big)
    subprocess.run([tools.host, "generate", big, "--routes", "60000", "--portgroups", "300",
                    "--vms", "20"], check=True)
    os.makedirs(db + ".snapshots", exist_ok=True)
    shutil.copy(big, os.path.join(db + ".snapshots", "big.db"))
    small = tools.export(db)
    large = tools.export(big)
    expect(problems, "save small", tools.snapshot(db, "save", "small"), 0, "")
    killed = 0
    # How long each kind of run takes (a restore of the big host is far
    # longer than a save of the small one).
    durations = {}
    for n in range(count):
        restore = n % 2 == 0
        target = rng.choice(["big", "small"]) if restore else "s%d" % n
        start = time.monotonic()
        proc = subprocess.Popen([tools.host, "snapshot", "restore" if restore else "save", target,
                                 "--host", db], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        kind = target if restore else "save"
        # Within the shortest run of its kind: the kill lands while it runs.
        limit = min(durations[kind]) if durations.get(kind) else 0.3
        time.sleep(rng.uniform(0, limit))
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            killed += 1
        _, err = proc.communicate()
        if proc.returncode == 0:
            durations[kind] = (durations.get(kind, []) + [time.monotonic() - start])[-8:]
        elif proc.returncode != -signal.SIGKILL:
            problems.append("an unkilled run failed: %r" % err)
        now = tools.export(db)
        if now not in (small, large):
            problems.append("a killed %s left a host that is neither before nor after" %
                            ("restore" if restore else "save"))
            break
        if not restore:
            listed = tools.snapshot(db, "list").stdout.decode().split("\n")
            if target in listed:
                copy = os.path.join(tools.tmp, "check.db")
                for suffix in ("", "-journal"):
                    if os.path.exists(copy + suffix):
                        os.remove(copy + suffix)
                shutil.copy(os.path.join(db + ".snapshots", target + ".db"), copy)
                if tools.export(copy) != now:
                    problems.append("a listed snapshot is not the whole host it was saved from")
                    break
            expect(problems, "a second save after a kill", tools.snapshot(db, "save", target),
                   1 if target in listed else 0)
            tools.snapshot(db, "delete", target)
    problems += sound(db)
    # The next save clears what the killed ones left.
    expect(problems, "a save after the kills", tools.snapshot(db, "save", "last"), 0, "")
    leftovers = [n for n in os.listdir(db + ".snapshots") if n.startswith(".")]
    if leftovers:
        problems.append("killed saves and restores left files behind: %s" % leftovers)
    print("kills: %d saves and restores, %d killed at random moments within the %.0f ms a whole "
          "run took; the host was always the one before or after, and no file of a killed run "
          "stayed" % (count, killed, 1000 * max([0] + [t for d in durations.values() for t in d])))
    if killed < count // 4:
        problems.append("only %d of %d runs were killed" % (killed, count))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ostracli")
    parser.add_argument("ostrahost")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--kills", type=int, default=40)
    args = parser.parse_args()
    require_sqlite()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed)
    rng = random.Random(seed)
    tmp = tempfile.mkdtemp(prefix="ostra-snapshot-")
    try:
        tools = Tools(args.ostracli, args.ostrahost, tmp)
        problems = []
        for check in (names, round_trip, old_layout, lock):
            problems += check(tools)
        problems += kills(tools, args.kills, rng)
        return report(problems)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
