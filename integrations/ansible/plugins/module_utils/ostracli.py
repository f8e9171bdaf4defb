# -*- coding: utf-8 -*-
# Running ostracli from the modules of ostra.network: command lines, the
# runner, the reading of its JSON, the change report as Ansible's diff, the
# host's network as facts, and the difference between a host and a desired
# state as ostracli command lines.
#
# Standard library only, and no import of Ansible: the unit tests load this
# file alone, and the modules hand in what they got from AnsibleModule.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import ipaddress
import json
import re
import shlex
import subprocess
import time

DEFAULT_OSTRACLI = "ostracli"

# The netstack that a command without --netstack works on.
DEFAULT_NETSTACK = "defaultTcpipStack"


class OstracliError(Exception):
    """ostracli could not be run, failed, or printed something that is not
    its JSON. Carries what the task reports: the message, the exit status,
    both outputs as they were, and for a batch the line that failed."""

    def __init__(self, msg, rc=None, stdout="", stderr="", line=None, line_text=None):
        Exception.__init__(self, msg)
        self.msg = msg
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.line = line
        self.line_text = line_text

    def result(self):
        """The keys a failed task returns besides msg."""
        out = {"rc": self.rc, "stdout": self.stdout, "stderr": self.stderr}
        if self.line is not None:
            out["failed_line"] = self.line
            out["failed_command"] = self.line_text
        return out


def is_linux_host(host):
    """Whether HOST names a kernel (this machine's or a namespace's) rather
    than a simulated host's state file."""
    return host == "linux" or (host or "").startswith("netns:")


def quote_line(words):
    """One batch line that ostracli splits back into WORDS (it splits as a
    shell splits plain words)."""
    return " ".join(shlex.quote(str(w)) for w in words)


def check_line(line, where):
    """A batch line must stay one line: a line break would make two commands
    of one, a NUL byte is refused by ostracli anyway."""
    if not isinstance(line, str):
        raise ValueError("%s: expected a command line (text), got %s" % (where, type(line).__name__))
    for ch, name in (("\n", "a line break"), ("\r", "a carriage return"), ("\0", "a NUL byte")):
        if ch in line:
            raise ValueError("%s holds %s; give one command per line" % (where, name))
    return line


def batch_text(lines):
    """The standard input of `ostracli --batch -` for LINES, each a text line
    or a list of words."""
    out = []
    for i, line in enumerate(lines):
        if isinstance(line, (list, tuple)):
            line = quote_line(line)
        out.append(check_line(line, "batch[%d]" % i))
    return "".join(l + "\n" for l in out)


def global_options(host=None, dry_run=False, may_exist=False, if_exists=False, atomic=False,
                   batch=False):
    """ostracli's options before the command words: always the JSON formatter."""
    argv = ["--formatter", "json"]
    if host:
        argv += ["--host", host]
    if dry_run:
        argv.append("--dry-run")
    if may_exist:
        argv.append("--may-exist")
    if if_exists:
        argv.append("--if-exists")
    if atomic:
        argv.append("--atomic")
    if batch:
        argv += ["--batch", "-"]
    return argv


def build_invocation(ostracli, argv=None, batch=None, host=None, dry_run=False, may_exist=False,
                     if_exists=False, atomic=None):
    """(argv, stdin) of one run: ARGV's words as one command, or BATCH's lines
    through --batch -. ATOMIC None means: atomic on a simulated host, where a
    batch can keep nothing, and not on a Linux host, which refuses it."""
    if (argv is None) == (batch is None):
        raise ValueError("give either argv or batch")
    if atomic is None:
        atomic = not is_linux_host(host)
    if argv is not None:
        if not argv:
            raise ValueError("argv is empty")
        words = [str(w) for w in argv]
        if words[0] == "ostracli":
            words = words[1:]
        opts = global_options(host, dry_run, may_exist, if_exists, atomic)
        return [ostracli] + opts + words, None
    if not batch:
        raise ValueError("batch is empty")
    opts = global_options(host, dry_run, may_exist, if_exists, atomic, batch=True)
    return [ostracli] + opts, batch_text(batch)


def parse_documents(text):
    """The JSON values ostracli printed, one after the other (a batch prints
    one per line that has a result). Anything else raises ValueError."""
    decoder = json.JSONDecoder()
    docs = []
    pos = 0
    end = len(text)
    while True:
        while pos < end and text[pos] in " \t\r\n":
            pos += 1
        if pos == end:
            return docs
        doc, pos = decoder.raw_decode(text, pos)
        docs.append(doc)


_BATCH_LINE = re.compile(r"^ostracli: -:(\d+): ", re.M)


def failed_batch_line(stderr):
    """The number of the batch line ostracli named in its first message."""
    match = _BATCH_LINE.search(stderr or "")
    return int(match.group(1)) if match else None


class Runner:
    """Runs ostracli and keeps the time it took (the modules return it)."""

    def __init__(self, ostracli=DEFAULT_OSTRACLI, host=None, env=None, timeout=None):
        self.ostracli = ostracli or DEFAULT_OSTRACLI
        self.host = host or None
        self.env = env
        self.timeout = timeout
        self.seconds = 0.0
        self.runs = 0

    def run(self, argv=None, batch=None, dry_run=False, may_exist=False, if_exists=False,
            atomic=None):
        """The JSON documents of one successful run. A failure raises
        OstracliError with ostracli's own message; a batch failure names the line."""
        cmd, stdin = build_invocation(self.ostracli, argv, batch, self.host, dry_run, may_exist,
                                      if_exists, atomic)
        start = time.monotonic()
        try:
            done = subprocess.run(cmd, input=(stdin or "").encode("utf-8"), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=self.env, timeout=self.timeout,
                                  check=False)
        except FileNotFoundError:
            raise OstracliError("ostracli is not installed: %s was not found" % self.ostracli)
        except PermissionError:
            raise OstracliError("ostracli cannot be run: %s is not executable" % self.ostracli)
        except OSError as e:
            raise OstracliError("ostracli cannot be run: %s: %s" % (self.ostracli, e))
        except subprocess.TimeoutExpired:
            raise OstracliError("ostracli did not finish within %s seconds" % self.timeout)
        finally:
            self.seconds += time.monotonic() - start
            self.runs += 1
        out = done.stdout.decode("utf-8", "replace")
        err = done.stderr.decode("utf-8", "replace")
        if done.returncode != 0:
            line = failed_batch_line(err) if batch is not None else None
            text = None
            if line is not None and 0 < line <= len(batch):
                text = batch[line - 1]
                if isinstance(text, (list, tuple)):
                    text = quote_line(text)
            if done.returncode < 0:
                msg = "ostracli was ended by signal %d" % -done.returncode
                if err.strip():
                    msg += ": " + err.strip()
            else:
                msg = err.strip() or "ostracli failed with exit status %d" % done.returncode
            raise OstracliError(msg, done.returncode, out, err, line, text)
        try:
            return parse_documents(out)
        except ValueError as e:
            raise OstracliError("ostracli printed output that is not JSON (%s); its errors: %s"
                                % (e, err.strip() or "none"), done.returncode, out, err)


# --- Change reports -------------------------------------------------------

REPORT_KEYS = frozenset(["changes", "steps"])


def is_report(doc):
    """Whether DOC is a change report (a dry run's answer where a change
    command answers true)."""
    return isinstance(doc, dict) and set(doc) <= REPORT_KEYS


def merge_reports(docs):
    """The changes and steps of every report among DOCS, in order. Raises
    ValueError for a report of the wrong shape."""
    changes, steps = [], []
    for doc in docs:
        if not is_report(doc):
            continue
        got_changes = doc.get("changes", [])
        got_steps = doc.get("steps", [])
        if not isinstance(got_changes, list) or not all(isinstance(c, dict) for c in got_changes):
            raise ValueError("a change report whose changes are not a list of objects")
        if not isinstance(got_steps, list) or not all(isinstance(s, str) for s in got_steps):
            raise ValueError("a change report whose steps are not a list of text")
        changes += got_changes
        steps += got_steps
    return {"changes": changes, "steps": steps}


def report_changed(report):
    return bool(report["changes"] or report["steps"])


def describe_change(change):
    """One line for people: "+ KIND KEY", "- KIND KEY", "~ KIND KEY FIELD: A -> B"."""
    op = change.get("op")
    head = "%s %s" % (change.get("kind", ""), change.get("key", ""))
    if op == "add":
        return "+ " + head
    if op == "remove":
        return "- " + head
    return "~ %s %s: %s -> %s" % (head, change.get("field", ""), change.get("before", ""),
                                  change.get("after", ""))


def report_diff(report, header="ostracli"):
    """A report as Ansible's diff: the objects and fields a change touches,
    as they were (before) and as they will be (after); a Linux host's kernel
    steps are what comes after."""
    before, after = [], []
    for c in report["changes"]:
        head = "%s %s" % (c.get("kind", ""), c.get("key", ""))
        op = c.get("op")
        if op == "add":
            after.append("%s: %s" % (head, c.get("after", "")))
        elif op == "remove":
            before.append("%s: %s" % (head, c.get("before", "")))
        else:
            field = c.get("field", "")
            before.append("%s %s: %s" % (head, field, c.get("before", "")))
            after.append("%s %s: %s" % (head, field, c.get("after", "")))
    after += ["step: " + s for s in report["steps"]]
    return {"before": "".join(l + "\n" for l in before),
            "after": "".join(l + "\n" for l in after),
            "before_header": header + " (before)", "after_header": header + " (after)"}


# --- Facts ----------------------------------------------------------------

# Each family of facts: its name and the list commands that read it, with
# the key each one's result takes.
FACT_FAMILIES = [
    ("nics", [(None, ["network", "nic", "list"])]),
    ("interfaces", [(None, ["network", "ip", "interface", "list"])]),
    ("addresses", [("ipv4", ["network", "ip", "interface", "ipv4", "get"]),
                   ("ipv6", ["network", "ip", "interface", "ipv6", "address", "list"])]),
    ("routes", [("ipv4", ["network", "ip", "route", "ipv4", "list"]),
                ("ipv6", ["network", "ip", "route", "ipv6", "list"])]),
    ("dns", [("servers", ["network", "ip", "dns", "server", "list"]),
             ("search_domains", ["network", "ip", "dns", "search", "list"])]),
    ("hosts", [(None, ["network", "ip", "hosts", "list"])]),
    ("switches", [(None, ["network", "vswitch", "standard", "list"])]),
    ("portgroups", [(None, ["network", "vswitch", "standard", "portgroup", "list"])]),
]
FACT_SUBSETS = [name for name, _ in FACT_FAMILIES]


def fact_key(name):
    """A field name of ostracli's results as a fact key: "MAC Address" ->
    "mac_address", "VLAN ID" -> "vlan_id"."""
    return re.sub(r"[^0-9a-z]+", "_", name.lower()).strip("_")


def fact_value(value):
    if isinstance(value, dict):
        return dict((fact_key(k), fact_value(v)) for k, v in value.items())
    if isinstance(value, list):
        return [fact_value(v) for v in value]
    return value


def select_subsets(subsets):
    """The families named by gather_subset: names, "all", and "!name" to leave
    one out."""
    chosen = []
    wanted = list(subsets or ["all"])
    if not any(not s.startswith("!") for s in wanted):
        wanted.append("all")
    for s in wanted:
        name = s[1:] if s.startswith("!") else s
        if name != "all" and name not in FACT_SUBSETS:
            raise ValueError("gather_subset: unknown subset %s; one of all, %s"
                             % (name, ", ".join(FACT_SUBSETS)))
    for s in wanted:
        if s == "all":
            chosen += FACT_SUBSETS
        elif not s.startswith("!"):
            chosen.append(s)
    excluded = set(s[1:] for s in wanted if s.startswith("!"))
    return [f for f in FACT_SUBSETS if f in chosen and f not in excluded]


def fact_lines(subsets, netstack=None):
    """The batch lines that read SUBSETS, and for each line where its result goes."""
    lines, places = [], []
    families = dict(FACT_FAMILIES)
    netstack_words = ["--netstack", netstack] if netstack else []
    for family in subsets:
        for key, words in families[family]:
            extra = netstack_words if family in ("routes", "dns") else []
            lines.append(words + extra)
            places.append((family, key))
    return lines, places


def shape_facts(docs, places):
    """The facts from the results of fact_lines' lines (one document each)."""
    if len(docs) != len(places):
        raise ValueError("ostracli printed %d results for %d list commands"
                         % (len(docs), len(places)))
    facts = {}
    for doc, (family, key) in zip(docs, places):
        if family == "dns":
            # One structure with one list: its values are the facts.
            values = list(doc.values())[0] if isinstance(doc, dict) and doc else []
            facts.setdefault(family, {})[key] = values
        elif key is None:
            facts[family] = fact_value(doc)
        else:
            facts.setdefault(family, {})[key] = fact_value(doc)
    return facts


def gather_facts(runner, subsets, netstack=None):
    lines, places = fact_lines(subsets, netstack)
    if not lines:
        return {}
    try:
        docs = runner.run(batch=lines, atomic=False)
    except OstracliError as e:
        if e.line is not None:
            e.msg = "%s (reading %s)" % (e.msg, places[e.line - 1][0])
        raise
    try:
        return shape_facts(docs, places)
    except ValueError as e:
        raise OstracliError("ostracli's answer does not hold the facts asked for: %s" % e)


# --- Desired state --------------------------------------------------------

# The kinds of objects a desired state may name, in the order their changes
# apply, and the names they are also known by.
KINDS = ["vswitches.portgroups", "dns.servers", "dns.searchDomains", "hostsEntries"]
KIND_ALIASES = {"portGroups": "vswitches.portgroups", "portgroups": "vswitches.portgroups",
                "dnsServers": "dns.servers", "dnsSearchDomains": "dns.searchDomains",
                "searchDomains": "dns.searchDomains"}


class StateError(ValueError):
    """A desired state that cannot be applied: names the place in it."""


def kinds_listed(config):
    """The kinds CONFIG lists (an empty list counts: it says "none")."""
    out = []
    if any("portgroups" in s for s in config.get("vswitches", []) if isinstance(s, dict)):
        out.append("vswitches.portgroups")
    for entry in config.get("dns", []) if isinstance(config.get("dns"), list) else []:
        if isinstance(entry, dict):
            if "servers" in entry and "dns.servers" not in out:
                out.append("dns.servers")
            if "searchDomains" in entry and "dns.searchDomains" not in out:
                out.append("dns.searchDomains")
    if "hostsEntries" in config:
        out.append("hostsEntries")
    return [k for k in KINDS if k in out]


def check_exact(config, kinds):
    """With state exact, every kind managed must be listed in CONFIG: a kind
    named but not listed (left out, or misspelt as a field the module does
    not read) would otherwise remove every object of that kind."""
    missing = [k for k in kinds if k not in kinds_listed(config)]
    if missing:
        raise StateError("state exact would remove every object of %s, which the desired "
                         "state does not list; list them (an empty list removes all)"
                         % ", ".join(missing))


def canonical_kinds(kinds, config):
    """The kinds named (aliases resolved), else those CONFIG holds."""
    if kinds:
        out = []
        for k in kinds:
            name = KIND_ALIASES.get(k, k)
            if name not in KINDS:
                raise StateError("kinds: unknown kind %s; one of %s" % (k, ", ".join(KINDS)))
            if name not in out:
                out.append(name)
        return [k for k in KINDS if k in out]
    out = kinds_listed(config)
    if not out:
        raise StateError("the desired state names none of the kinds this module manages (%s)"
                         % ", ".join(KINDS))
    return out


def _expect(value, kind, where):
    if kind is int:
        ok = isinstance(value, int) and not isinstance(value, bool)
    else:
        ok = isinstance(value, kind)
    if not ok:
        raise StateError("%s: expected %s" % (where, {int: "an integer", str: "a text",
                                                     list: "a list", dict: "an object",
                                                     bool: "a boolean"}[kind]))
    return value


def _only(obj, keys, where):
    for k in obj:
        if k not in keys:
            raise StateError("%s.%s: not a field this module manages (it manages %s)"
                             % (where, k, ", ".join(keys)))


def _address(text, where):
    try:
        return str(ipaddress.ip_address(_expect(text, str, where)))
    except ValueError:
        raise StateError("%s: %s is not an IPv4 or IPv6 address" % (where, text))


def _list_of(obj, key, where):
    return _expect(obj.get(key, []), list, "%s.%s" % (where, key))


def desired_portgroups(config):
    """Port groups by name: {"name", "vswitch", "vlanId" or None}."""
    out = {}
    for i, switch in enumerate(_list_of(config, "vswitches", "")):
        where = "vswitches[%d]" % i
        _expect(switch, dict, where)
        if "portgroups" not in switch:
            continue
        sname = _expect(switch.get("name"), str, where + ".name")
        for j, pg in enumerate(_list_of(switch, "portgroups", where)):
            at = "%s.portgroups[%d]" % (where, j)
            _expect(pg, dict, at)
            _only(pg, ("name", "vlanId"), at)
            name = _expect(pg.get("name"), str, at + ".name")
            vlan = pg.get("vlanId")
            if isinstance(vlan, str) and re.match(r"^[0-9]{1,4}$", vlan):
                # Templated values arrive as text: "{{ vlan }}" is "310".
                vlan = int(vlan)
            if vlan is not None:
                _expect(vlan, int, at + ".vlanId")
                if not 0 <= vlan <= 4095:
                    raise StateError("%s.vlanId: %d is out of range [0 - 4095]" % (at, vlan))
            if name in out:
                raise StateError("%s.name: port group %s is listed twice" % (at, name))
            out[name] = {"name": name, "vswitch": sname, "vlanId": vlan}
    return out


def desired_dns(config, field):
    """{netstack: [values in order]} of dns[].FIELD (servers normalised)."""
    out = {}
    for i, entry in enumerate(_list_of(config, "dns", "")):
        where = "dns[%d]" % i
        _expect(entry, dict, where)
        _only(entry, ("netstack", "servers", "searchDomains"), where)
        if field not in entry:
            continue
        netstack = _expect(entry.get("netstack", DEFAULT_NETSTACK), str, where + ".netstack")
        if netstack in out:
            raise StateError("%s.netstack: %s is listed twice" % (where, netstack))
        values = []
        for j, v in enumerate(_list_of(entry, field, where)):
            at = "%s.%s[%d]" % (where, field, j)
            v = _address(v, at) if field == "servers" else _expect(v, str, at)
            if _norm_value(field, v) in [_norm_value(field, x) for x in values]:
                raise StateError("%s: %s is listed twice" % (at, v))
            values.append(v)
        out[netstack] = values
    return out


def _norm_value(field, v):
    """How two servers or search domains compare: addresses by value, domain
    names without case or a final dot."""
    if field == "servers":
        try:
            return str(ipaddress.ip_address(v.split("%")[0]))
        except ValueError:
            return v
    return v.lower().rstrip(".")


def _host_key(address, hostname):
    try:
        address = str(ipaddress.ip_address(address))
    except ValueError:
        pass
    return (address, hostname.lower())


def desired_hosts(config):
    """Hosts entries by (address, host name): {"address", "hostname",
    "aliases" or None, "comment" or None}."""
    out = {}
    for i, entry in enumerate(_list_of(config, "hostsEntries", "")):
        where = "hostsEntries[%d]" % i
        _expect(entry, dict, where)
        _only(entry, ("address", "hostname", "aliases", "comment"), where)
        address = _address(entry.get("address"), where + ".address")
        hostname = _expect(entry.get("hostname"), str, where + ".hostname")
        aliases = entry.get("aliases")
        if aliases is not None:
            for j, a in enumerate(_expect(aliases, list, where + ".aliases")):
                _expect(a, str, "%s.aliases[%d]" % (where, j))
        comment = entry.get("comment")
        if comment is not None:
            _expect(comment, str, where + ".comment")
        key = _host_key(address, hostname)
        if key in out:
            raise StateError("%s: %s %s is listed twice" % (where, address, hostname))
        out[key] = {"address": address, "hostname": hostname, "aliases": aliases,
                    "comment": comment}
    return out


def _compact(obj):
    return json.dumps(obj, separators=(",", ":"), sort_keys=False)


def _change(op, kind, key, field="", before="", after=""):
    c = {"op": op, "kind": kind, "key": key}
    if field:
        c["field"] = field
    if before != "":
        c["before"] = before
    if after != "":
        c["after"] = after
    return c


def current_lines(kinds, desired):
    """The list commands that read what KINDS need of the host, and where each
    result goes: ("portgroups",), ("dns.servers", netstack), ..."""
    lines, places = [], []
    if "vswitches.portgroups" in kinds:
        lines.append(["network", "vswitch", "standard", "portgroup", "list"])
        places.append(("vswitches.portgroups", None))
    for kind, words in (("dns.servers", ["network", "ip", "dns", "server", "list"]),
                        ("dns.searchDomains", ["network", "ip", "dns", "search", "list"])):
        if kind in kinds:
            for netstack in desired[kind]:
                lines.append(words + ["--netstack", netstack])
                places.append((kind, netstack))
    if "hostsEntries" in kinds:
        lines.append(["network", "ip", "hosts", "list"])
        places.append(("hostsEntries", None))
    return lines, places


def desired_state(config, kinds):
    _expect(config, dict, "config")
    out = {}
    if "vswitches.portgroups" in kinds:
        out["vswitches.portgroups"] = desired_portgroups(config)
    if "dns.servers" in kinds:
        out["dns.servers"] = desired_dns(config, "servers")
    if "dns.searchDomains" in kinds:
        out["dns.searchDomains"] = desired_dns(config, "searchDomains")
    if "hostsEntries" in kinds:
        out["hostsEntries"] = desired_hosts(config)
    return out


def current_state(docs, places):
    """The host's objects of each kind, from the results of current_lines."""
    if len(docs) != len(places):
        raise ValueError("ostracli printed %d results for %d list commands"
                         % (len(docs), len(places)))
    out = {}
    for doc, (kind, netstack) in zip(docs, places):
        if kind == "vswitches.portgroups":
            out[kind] = dict((pg["Name"], {"name": pg["Name"], "vswitch": pg["Virtual Switch"],
                                           "vlanId": pg.get("VLAN ID", 0)}) for pg in doc)
        elif kind in ("dns.servers", "dns.searchDomains"):
            values = list(doc.values())[0] if isinstance(doc, dict) and doc else []
            out.setdefault(kind, {})[netstack] = list(values)
        else:
            hosts = {}
            for h in doc:
                key = _host_key(h["IP address"], h["HostName"])
                hosts[key] = {"address": h["IP address"], "hostname": h["HostName"],
                              "aliases": list(h.get("Aliases", [])),
                              "comment": h.get("Comment", "")}
            out[kind] = hosts
    return out


def _plan_portgroups(current, desired, exact):
    changes, lines = [], []
    kind = "vswitches.portgroups"
    base = ["network", "vswitch", "standard", "portgroup"]
    if exact:
        for name, pg in current.items():
            if name not in desired:
                changes.append(_change("remove", kind, name, before=_compact(pg)))
                lines.append(base + ["remove", "--portgroup-name", name,
                                     "--vswitch-name", pg["vswitch"]])
    for name, want in desired.items():
        have = current.get(name)
        vlan = want["vlanId"]
        if have is None:
            obj = {"name": name, "vswitch": want["vswitch"], "vlanId": vlan or 0}
            changes.append(_change("add", kind, name, after=_compact(obj)))
            lines.append(base + ["add", "--portgroup-name", name, "--vswitch-name", want["vswitch"]])
            if vlan:
                lines.append(base + ["set", "--portgroup-name", name, "--vlan-id", str(vlan)])
            continue
        if have["vswitch"] != want["vswitch"]:
            # A port group moves by being made again on the other switch; it
            # keeps its VLAN unless the desired state gives one.
            keep = have["vlanId"] if vlan is None else vlan
            changes.append(_change("modify", kind, name, "vswitch", have["vswitch"],
                                   want["vswitch"]))
            lines.append(base + ["remove", "--portgroup-name", name, "--vswitch-name",
                                 have["vswitch"]])
            lines.append(base + ["add", "--portgroup-name", name, "--vswitch-name", want["vswitch"]])
            if keep:
                lines.append(base + ["set", "--portgroup-name", name, "--vlan-id", str(keep)])
            if vlan is not None and vlan != have["vlanId"]:
                changes.append(_change("modify", kind, name, "vlanId", str(have["vlanId"]),
                                       str(vlan)))
            continue
        if vlan is not None and vlan != have["vlanId"]:
            changes.append(_change("modify", kind, name, "vlanId", str(have["vlanId"]), str(vlan)))
            lines.append(base + ["set", "--portgroup-name", name, "--vlan-id", str(vlan)])
    return changes, lines


def _plan_ordered(kind, field, option, words, current, desired, exact):
    """DNS servers or search domains of each netstack named: what is missing
    goes to the end; with EXACT, what is not listed goes, and the order is
    made the listed one (the entries after the first one out of place are
    taken out and put back in order)."""
    changes, lines = [], []
    for netstack, want in desired.items():
        have = current.get(netstack, [])
        norm = lambda v: _norm_value(field, v)  # noqa: E731
        wanted = [norm(v) for v in want]
        ns = ["--netstack", netstack]
        removes, adds = [], []
        if exact:
            kept = [v for v in have if norm(v) in wanted]
            removes = [v for v in have if norm(v) not in wanted]
            # The longest part of the kept entries already in the listed order.
            prefix = 0
            while prefix < len(kept) and norm(kept[prefix]) == wanted[prefix]:
                prefix += 1
            removes += kept[prefix:]
            have_now = [norm(v) for v in kept[:prefix]]
            adds = [v for v in want if norm(v) not in have_now]
        else:
            present = [norm(v) for v in have]
            adds = [v for v in want if norm(v) not in present]
        readded = set(norm(v) for v in removes) & set(norm(v) for v in adds)
        for v in removes:
            if norm(v) in readded:
                changes.append(_change("modify", kind, "%s %s" % (netstack, v), "position",
                                       str(have.index(v) + 1), str(wanted.index(norm(v)) + 1)))
            else:
                changes.append(_change("remove", kind, "%s %s" % (netstack, v), before=_compact(v)))
            lines.append(words + ["remove", option, v] + ns)
        for v in adds:
            if norm(v) not in readded:
                changes.append(_change("add", kind, "%s %s" % (netstack, v), after=_compact(v)))
            lines.append(words + ["add", option, v] + ns)
    return changes, lines


def _plan_hosts(current, desired, exact):
    changes, lines = [], []
    kind = "hostsEntries"
    base = ["network", "ip", "hosts"]

    def add_line(entry):
        line = base + ["add", "--ip", entry["address"], "--hostname", entry["hostname"]]
        for a in entry.get("aliases") or []:
            line += ["--alias", a]
        if entry.get("comment"):
            line += ["--comment", entry["comment"]]
        return line

    def remove_line(entry):
        return base + ["remove", "--ip", entry["address"], "--hostname", entry["hostname"]]

    if exact:
        for key, have in current.items():
            if key not in desired:
                changes.append(_change("remove", kind, "%s %s" % key, before=_compact(have)))
                lines.append(remove_line(have))
    for key, want in desired.items():
        have = current.get(key)
        if have is None:
            obj = dict((k, v) for k, v in want.items() if v is not None)
            changes.append(_change("add", kind, "%s %s" % key, after=_compact(obj)))
            lines.append(add_line(want))
            continue
        differs = []
        for field in ("aliases", "comment"):
            if want[field] is not None and want[field] != have[field]:
                differs.append(field)
                changes.append(_change("modify", kind, "%s %s" % key, field,
                                       _compact(have[field]), _compact(want[field])))
        if differs:
            # An entry changes by being written again whole; what the
            # desired state leaves out stays as it is.
            merged = dict(have)
            for field in differs:
                merged[field] = want[field]
            lines.append(remove_line(have))
            lines.append(add_line(merged))
    return changes, lines


def plan(current, desired, kinds, exact):
    """The changes (in the form of a change report) that bring CURRENT to
    DESIRED for KINDS, and the ostracli command lines that make them."""
    changes, lines = [], []
    for kind in KINDS:
        if kind not in kinds:
            continue
        if kind == "vswitches.portgroups":
            c, l = _plan_portgroups(current.get(kind, {}), desired[kind], exact)
        elif kind == "dns.servers":
            c, l = _plan_ordered(kind, "servers", "--server", ["network", "ip", "dns", "server"],
                                 current.get(kind, {}), desired[kind], exact)
        elif kind == "dns.searchDomains":
            c, l = _plan_ordered(kind, "searchDomains", "--domain",
                                 ["network", "ip", "dns", "search"], current.get(kind, {}),
                                 desired[kind], exact)
        else:
            c, l = _plan_hosts(current.get(kind, {}), desired[kind], exact)
        changes += c
        lines += l
    return changes, lines


def read_current(runner, kinds, desired):
    lines, places = current_lines(kinds, desired)
    if not lines:
        return {}
    try:
        docs = runner.run(batch=lines, atomic=False)
    except OstracliError as e:
        if e.line is not None:
            e.msg = "%s (reading %s)" % (e.msg, places[e.line - 1][0])
        raise
    try:
        return current_state(docs, places)
    except (ValueError, KeyError, TypeError, AttributeError) as e:
        raise OstracliError("ostracli's answer does not hold the objects asked for: %r" % (e,))
