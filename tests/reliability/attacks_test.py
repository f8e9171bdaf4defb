#!/usr/bin/env python3
"""Attacks on input, output, environment and host files that once crashed
ostracli or ostrahost, kept a change that should have gone, or printed a
misleading or endless message.

  huge line       a batch line of 100 MB under a 512 MB address-space limit
                  is refused by the line limit, never read whole; the batch
                  goes on or stops as --keep-going says
  /dev/full       a change whose output cannot be written is undone under
                  --atomic and said to be kept without it
  echoes          every global option, environment variable and import value
                  echoed in a message is cut to 64 characters
  batch input     a directory on standard input and an unreadable device are
                  refused with the real reason
  damaged files   missing tables, a foreign layout number and a table of
                  another shape are reported as a damaged host naming the
                  file and ostrahost
  stored values   an integer out of its field's range or a text where an
                  integer belongs is reported as a damaged host, never cut
  C1 bytes        a name holding 0x9B raw, or U+009B, reaches no terminal raw
                  in any formatter; export refuses the raw byte naming where
  field lists     an empty field name is refused
  environment     a relative XDG_STATE_HOME is ignored, no home at all is
                  refused, a missing TMPDIR does not fail a long listing
  import texts    a bad host name blames the host name; a full disk is not
                  a fault of the description (root only)

Usage: attacks_test.py OSTRACLI OSTRAHOST
"""
import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import xml.dom.minidom

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import changes  # noqa: E402
from changes import report, require_sqlite, sqlite3  # noqa: E402

LONG = 100 * 1024  # Bytes of a long value; one argument may hold 128 KiB.
ECHO_MARK = "\u2026 (%d bytes)" % LONG


class Tools(changes.Tools):
    def __init__(self, cli, host, tmp):
        super().__init__(cli, host, tmp)
        self.sanitized = False

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("OSTRACLI_")}
        env.update({"HOME": self.tmp, "XDG_STATE_HOME": self.tmp, "LC_ALL": "C.UTF-8"})
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def run(self, *args, db=None, stdin=None, env=None, stdout=subprocess.PIPE, tool=None,
            **popen):
        argv = [tool or self.cli] + (["--host", db] if db else []) + list(args)
        return subprocess.run(argv, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                              env=env or self.env(), timeout=300, **popen)

    def lines(self, db, *args):
        return self.run(*args, db=db).stdout.decode(errors="replace")


def expect(problems, what, result, status, text):
    """Checks the status and that standard error holds text."""
    err = result.stderr.decode(errors="replace")
    if result.returncode != status or text not in err:
        problems.append("%s: status %d (expected %d), stderr %r (expected to hold %r)" %
                        (what, result.returncode, status, err[:400], text))


# --- a huge batch line ------------------------------------------------------------

def huge_line(tools):
    problems = []
    db = tools.fresh("huge.db")
    size = 100 << 20
    limit = 512 << 20

    def run(keep_going):
        proc = subprocess.Popen(
            [tools.cli, "--host", db, "--batch", "-"] + (["--keep-going"] if keep_going else []),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=tools.env(),
            preexec_fn=None if tools.sanitized else
            lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))

        def feed():
            try:
                proc.stdin.write(b"network ip dns server add -s ")
                chunk = b"x" * (1 << 20)
                for _ in range(size >> 20):
                    proc.stdin.write(chunk)
                proc.stdin.write(b"\nnetwork ip dns server add -s 10.44.0.9\n")
                proc.stdin.close()
            except BrokenPipeError:
                pass
        writer = threading.Thread(target=feed)
        writer.start()
        err = proc.stderr.read().decode(errors="replace")
        proc.wait()
        writer.join()
        return proc.returncode, err

    for keep_going, status, kept in ((True, 2, True), (False, 2, False)):
        code, err = run(keep_going)
        if code != status or "-:1: Error: the line is longer than 65536 bytes" not in err:
            problems.append("a 100 MB line (keep-going %s): status %d, %r" %
                            (keep_going, code, err[:300]))
        listed = "10.44.0.9" in tools.lines(db, "network", "ip", "dns", "server", "list")
        if listed != kept:
            problems.append("a 100 MB line (keep-going %s): the next line was%s applied" %
                            (keep_going, "" if listed else " not"))
        if listed:
            tools.run("network", "ip", "dns", "server", "remove", "-s", "10.44.0.9", db=db)
    print("huge line: a 100 MB batch line under a 512 MB limit is refused by its length")
    return problems


# --- output that cannot be written ---------------------------------------------------

def full_output(tools):
    problems = []
    db = tools.fresh("full.db")
    with open("/dev/full", "wb") as full:
        atomic = tools.run("--atomic", "network", "ip", "dns", "server", "add", "-s", "10.44.0.1",
                           db=db, stdout=full)
        plain = tools.run("network", "ip", "dns", "server", "add", "-s", "10.44.0.2", db=db,
                          stdout=full)
    expect(problems, "--atomic add > /dev/full", atomic, 1,
           "ostracli: cannot write the output: No space left on device; --atomic: the "
           "command's changes were undone")
    expect(problems, "add > /dev/full", plain, 1,
           "ostracli: cannot write the output: No space left on device; the command's changes "
           "were kept")
    listed = tools.lines(db, "network", "ip", "dns", "server", "list")
    if "10.44.0.1" in listed:
        problems.append("--atomic kept the change whose output could not be written")
    if "10.44.0.2" not in listed:
        problems.append("without --atomic the change said to be kept is not there")
    retry = tools.run("--atomic", "network", "ip", "dns", "server", "add", "-s", "10.44.0.1",
                      db=db)
    if retry.returncode != 0:
        problems.append("the retry of the undone change failed: %r" % retry.stderr)
    print("/dev/full: --atomic undoes the change, without it the message says it was kept")
    return problems


# --- echoes -------------------------------------------------------------------

def echoes(tools):
    """One row per place a long value can reach a message: (what, tool,
    arguments, environment). Each must fail with a short message."""
    problems = []
    db = tools.fresh("echo.db")
    v = "v" * LONG
    path = "/" + "p" * (LONG - 1)
    description = os.path.join(tools.tmp, "long.json")
    with open(description, "w") as out:
        json.dump({"hostsEntries": [{"address": "10.0.0.1", "hostname": "h-" + "x" * (50 << 20)}]},
                  out)
    cli, host = tools.cli, tools.host
    rows = [
        ("--formatter", cli, ["--formatter", v, "network", "nic", "list"], {}),
        ("--formatter=", cli, ["--formatter=" + v, "network", "nic", "list"], {}),
        ("fields=", cli, ["--format-param", "fields=" + v, "network", "nic", "list"], {}),
        ("fields=Name,", cli, ["--format-param", "fields=Name," + v, "network", "nic", "list"], {}),
        ("a long key", cli, ["--format-param", v + "=x", "network", "nic", "list"], {}),
        ("fields:S", cli, ["--format-param", "fields:" + v + "=Name", "network", "nic", "list"],
         {}),
        ("show-header", cli, ["--format-param", "show-header=" + v, "network", "nic", "list"], {}),
        ("--host PATH", cli, ["--host", path, "network", "nic", "list"], {}),
        ("--host=PATH", cli, ["--host=" + path, "network", "nic", "list"], {}),
        ("--host netns:", cli, ["--host", "netns:" + v, "network", "nic", "list"], {}),
        ("--lock-timeout", cli, ["--lock-timeout", v, "network", "nic", "list"], {}),
        ("--batch", cli, ["--batch", path], {}),
        ("an option", cli, ["network", "nic", "get", "--nic-name=" + v], {}),
        ("an unknown option", cli, ["network", "nic", "list", "--" + v + "=1"], {}),
        ("a word", cli, ["network", v], {}),
        ("OSTRACLI_HOST", cli, ["network", "nic", "list"], {"OSTRACLI_HOST": path}),
        ("OSTRACLI_LOCK_TIMEOUT_MS", cli, ["network", "nic", "list"],
         {"OSTRACLI_LOCK_TIMEOUT_MS": v}),
        ("XDG_STATE_HOME", cli, ["network", "nic", "list"], {"XDG_STATE_HOME": path}),
        ("ostrahost import", host, ["import", description, "--host", db], {}),
        ("ostrahost export --host", host, ["export", "--host", path], {}),
        ("ostrahost OSTRACLI_HOST", host, ["export"], {"OSTRACLI_HOST": path}),
        ("ostrahost unknown command", host, [v], {}),
        ("ostrahost init", host, ["init", path], {}),
        ("ostrahost profile", host, ["profile", v], {}),
    ]
    for what, tool, args, env in rows:
        result = subprocess.run([tool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=tools.env(**env), timeout=120)
        err = result.stderr.decode(errors="replace")
        if result.returncode == 0 or len(result.stderr) > 1024:
            problems.append("%s: status %d, %d bytes on stderr: %r" %
                            (what, result.returncode, len(result.stderr), err[:200]))
        elif v[:64] in err or path[:65] in err:
            # A value that is echoed at all is cut, with its length.
            if "\u2026 (" not in err:
                problems.append("%s: echoed without its length: %r" % (what, err[:300]))
    print("echoes: %d places where a long value reaches a message; every message is short" %
          len(rows))
    return problems


# --- batch input ---------------------------------------------------------------

def batch_input(tools):
    problems = []
    db = tools.fresh("input.db")
    root = os.open("/", os.O_RDONLY)
    try:
        result = subprocess.run([tools.cli, "--host", db, "--batch", "-"], stdin=root,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=tools.env())
    finally:
        os.close(root)
    expect(problems, "--batch - < /", result, 2,
           "Error: the batch on standard input is a directory")
    result = tools.run("--batch", "/proc/self/mem", db=db)
    expect(problems, "--batch /proc/self/mem", result, 2,
           "cannot read the batch: Input/output error")
    print("batch input: a directory and an unreadable device name their real reason")
    return problems


# --- damaged host files --------------------------------------------------------------

def edit(db, *statements):
    con = sqlite3.connect(db)
    try:
        for statement in statements:
            con.execute(statement)
        con.commit()
    finally:
        con.close()


def damaged_files(tools):
    problems = []
    kinds = [
        ("no tables", ["PRAGMA writable_schema=ON",
                       "DELETE FROM sqlite_master WHERE type IN ('table', 'index')"],
         "(it has no table"),
        ("a table missing", ["DROP TABLE setting"], "(it has no table setting)"),
        # A view reads like a table but takes no change.
        ("a table replaced by a view",
         ["DROP TABLE world", "CREATE VIEW world AS SELECT 1 AS id, 'vm' AS name"],
         "(it has no table world)"),
        ("an unknown layout", ["PRAGMA user_version=99"], "(it has layout version 99;"),
        ("layout 0", ["PRAGMA user_version=0"], "(it has layout version 0;"),
    ]
    for what, statements, reason in kinds:
        db = tools.fresh("damaged.db")
        edit(db, *statements)
        for tool, args, prefix in ((tools.cli, ["--host", db, "network", "nic", "list"],
                                    "ostracli: "),
                                   (tools.host, ["export", "--host", db], "ostrahost: ")):
            result = subprocess.run([tool] + args, capture_output=True, env=tools.env())
            err = result.stderr.decode(errors="replace")
            want = prefix + "The host state at %s is damaged or of an unknown layout " % db
            if result.returncode != 1 or not err.startswith(want) or reason not in err or \
                    'export what can be read with "ostrahost export --host' not in err or \
                    err.count("\n") != 1:
                problems.append("%s, %s: status %d, %r" % (what, os.path.basename(tool),
                                                          result.returncode, err[:300]))
    # A table of another shape is found where it is used.
    db = tools.fresh("damaged.db")
    edit(db, "ALTER TABLE portgroup RENAME COLUMN vlan_id TO vlan")
    result = tools.run("network", "vswitch", "standard", "portgroup", "list", db=db)
    expect(problems, "a column renamed", result, 1,
           "The host state at %s is damaged or of an unknown layout (no such column" % db)
    print("damaged files: %d kinds of damage are named as a damaged host, with ostrahost" %
          (len(kinds) + 1))
    return problems


def stored_values(tools):
    problems = []
    for value, shown in (("9223372036854775807",
                          "holds 9223372036854775807, out of its range [0 - 65535]"),
                         ("'abc'", "holds the text abc, not an integer")):
        db = tools.fresh("values.db")
        edit(db, "UPDATE portgroup SET vlan_id = %s WHERE name = 'Host Management'" % value)
        result = tools.run("network", "vswitch", "standard", "portgroup", "list", db=db)
        expect(problems, "a VLAN id of %s" % value, result, 1,
               'damaged or of an unknown layout (portgroup "Host Management", column vlan_id '
               + shown)
        if b"65535" in result.stdout or b"abc" in result.stdout:
            problems.append("the damaged VLAN id %s was listed" % value)
    # What can be read is exported: the number as it is stored.
    exported = tools.run("export", db=None, tool=tools.host,
                         env=tools.env(OSTRACLI_HOST=tools.fresh("export.db")))
    if exported.returncode != 0:
        problems.append("export of a sound host failed: %r" % exported.stderr)
    db = tools.fresh("values.db")
    edit(db, "UPDATE portgroup SET vlan_id = 9223372036854775807 WHERE name = 'Host Management'")
    exported = tools.run("export", "--host", db, tool=tools.host)
    if exported.returncode != 0 or b"9223372036854775807" not in exported.stdout:
        problems.append("export of an out-of-range VLAN id: status %d, %r" %
                        (exported.returncode, exported.stderr))
    print("stored values: a VLAN id of 2^63-1 and of 'abc' are named as damage, not cut")
    return problems


# --- C1 bytes ------------------------------------------------------------------

def c1_bytes(tools):
    problems = []
    db = tools.fresh("c1.db")
    edit(db, "UPDATE portgroup SET name = CAST(X'7067419B324A' AS TEXT) WHERE name = 'VM Traffic'",
         "UPDATE portgroup SET name = CAST(X'706742C29B324A' AS TEXT) WHERE name = 'Migration'")
    for formatter in ("simple", "table", "json", "xml", "csv", "keyvalue"):
        result = tools.run("--formatter", formatter, "network", "vswitch", "standard",
                           "portgroup", "list", db=db)
        if result.returncode != 0:
            problems.append("%s: status %d, %r" % (formatter, result.returncode, result.stderr))
            continue
        try:
            text = result.stdout.decode("utf-8")
        except UnicodeDecodeError as error:
            problems.append("%s output is not UTF-8: a raw byte reached it (%s)" %
                            (formatter, error))
            continue
        # csv and keyvalue keep every character but the line ends as it is.
        if formatter not in ("csv", "keyvalue") and any(0x80 <= ord(c) <= 0x9F for c in text):
            problems.append("%s output holds a C1 control character raw" % formatter)
        if formatter == "json":
            names = [row["Name"] for row in json.loads(text)]
            if "pgB\u009b2J" not in names:
                problems.append("json lost U+009B: %s" % names)
        elif formatter == "xml":
            dom = xml.dom.minidom.parseString(result.stdout)
            names = [node.getElementsByTagName("string")[0].firstChild.data
                     for node in dom.getElementsByTagName("field")
                     if node.getAttribute("name") == "Name"]
            if "pgB\u009b2J" not in names or "pgA\\x9b2J" not in names:
                problems.append("xml does not give both names back: %s" % names)
        elif formatter in ("simple", "table") and \
                ("pgA\\x9b2J" not in text or "pgB\\u009b2J" not in text):
            problems.append("%s does not show the escapes \\x9b and \\u009b" % formatter)
    result = tools.run("export", "--host", db, tool=tools.host)
    expect(problems, "export of a raw 0x9B", result, 1,
           ".portgroups[1].name holds text that is not UTF-8")
    print("C1 bytes: a raw 0x9B and U+009B reach no terminal raw in any formatter; export "
          "names the raw byte")
    return problems


# --- field lists ----------------------------------------------------------------

def field_lists(tools):
    problems = []
    db = tools.fresh("fields.db")
    for param in ("fields=,,,", "fields=,Name", "fields=Name,", "table-columns=Name,,MTU",
                  "fields:Nic= "):
        result = tools.run("--format-param", param, "network", "nic", "list", db=db)
        expect(problems, param, result, 2, "an empty field name")
    print("field lists: empty field names are refused")
    return problems


# --- environment -----------------------------------------------------------------

def environment(tools):
    problems = []
    home = tempfile.mkdtemp(dir=tools.tmp)
    cwd = tempfile.mkdtemp(dir=tools.tmp)
    result = tools.run("network", "nic", "list", env=tools.env(HOME=home, XDG_STATE_HOME="rel"),
                       cwd=cwd)
    if result.returncode != 0 or os.listdir(cwd) or \
            not os.path.exists(os.path.join(home, ".local/state/ostracli/host.db")):
        problems.append("a relative XDG_STATE_HOME: status %d, %s in the working directory, "
                        "%r" % (result.returncode, os.listdir(cwd), result.stderr))
    # A user without a home: no passwd entry, neither variable set.
    setpriv = shutil.which("setpriv")
    uid = 54321
    if os.geteuid() != 0 or not setpriv:
        print("environment: no home: SKIPPED (needs root and setpriv)")
    else:
        before = os.path.exists("/tmp/ostracli/host.db")
        result = subprocess.run([setpriv, "--reuid=%d" % uid, "--regid=%d" % uid,
                                 "--clear-groups", tools.cli, "network", "nic", "list"],
                                capture_output=True, cwd="/",
                                env=tools.env(HOME=None, XDG_STATE_HOME=None))
        if result.returncode == 126 or b"Permission denied" in result.stderr[:200] and \
                b"ostracli:" not in result.stderr:
            print("environment: no home: SKIPPED (uid %d cannot run the build)" % uid)
        else:
            expect(problems, "no home", result, 1,
                   "ostracli: there is no home directory for the default host state")
            if not before and os.path.exists("/tmp/ostracli/host.db"):
                problems.append("without a home the default host went to /tmp/ostracli")
    # A long listing with TMPDIR naming a missing directory.
    db = os.path.join(tools.tmp, "routes.db")
    subprocess.run([tools.host, "generate", db, "--routes", "100000"], check=True,
                   env=tools.env())
    result = tools.run("--formatter", "csv", "network", "ip", "route", "ipv4", "list", db=db,
                       env=tools.env(TMPDIR=os.path.join(tools.tmp, "missing")))
    rows = result.stdout.count(b"\n")
    if result.returncode != 0 or rows < 100000:
        problems.append("a listing of 100,000 routes with TMPDIR missing: status %d, %d rows, %r"
                        % (result.returncode, rows, result.stderr[:300]))
    print("environment: a relative XDG_STATE_HOME is ignored, no home is refused, a missing "
          "TMPDIR does not fail a listing of %d rows" % rows)
    return problems


# --- import texts --------------------------------------------------------------------

def import_texts(tools):
    problems = []
    db = tools.fresh("import.db")
    result = tools.run("import", "-", "--host", db, tool=tools.host, stdin=json.dumps(
        {"hostsEntries": [{"address": "10.0.0.1", "hostname": "bad_name!"}]}).encode())
    expect(problems, "a bad host name", result, 1,
           "ostrahost: invalid host description: hostsEntries[0].hostname: Invalid host name")
    if os.geteuid() != 0 or shutil.which("mount") is None:
        print("import texts: disk full: SKIPPED (mounting a small tmpfs needs root)")
        return problems
    mount = tempfile.mkdtemp(prefix="ostra-full-")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", mount]).returncode:
        print("import texts: disk full: SKIPPED (this machine refused to mount a tmpfs)")
        os.rmdir(mount)
        return problems
    try:
        big = os.path.join(tools.tmp, "big.db")
        subprocess.run([tools.host, "generate", big, "--routes", "60000"], check=True)
        description = os.path.join(tools.tmp, "big.json")
        with open(description, "wb") as out:
            subprocess.run([tools.host, "export", "--host", big], stdout=out, check=True)
        target = os.path.join(mount, "host.db")
        subprocess.run([tools.host, "init", target, "--profile", "empty"], check=True)
        result = tools.run("import", description, "--host", target, tool=tools.host)
        err = result.stderr.decode(errors="replace")
        if result.returncode != 1 or "invalid host description" in err or \
                "the disk is full" not in err:
            problems.append("an import onto a full disk: status %d, %r" %
                            (result.returncode, err[:300]))
    finally:
        subprocess.run(["umount", mount])
        os.rmdir(mount)
    print("import texts: a bad host name blames hostname; a full disk is the disk's fault")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("ostracli")
    parser.add_argument("ostrahost")
    parser.add_argument("--sanitized", action="store_true",
                        help="the programs are sanitized builds, whose shadow memory no "
                             "address-space limit leaves room for: the huge line runs "
                             "without the limit")
    args = parser.parse_args()
    require_sqlite()
    tmp = tempfile.mkdtemp(prefix="ostra-attacks-")
    os.chmod(tmp, 0o755)
    tools = Tools(os.path.abspath(args.ostracli), os.path.abspath(args.ostrahost), tmp)
    tools.sanitized = args.sanitized
    try:
        problems = []
        for check in (huge_line, full_output, echoes, batch_input, damaged_files, stored_values,
                      c1_bytes, field_lists, environment, import_texts):
            problems += check(tools)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return report(problems)


if __name__ == "__main__":
    sys.exit(main())
