"""Throwaway network namespaces and a whole-state snapshot read with the kernel's own tools.

The one lab module of the Python tests that build namespaces (tests/linux,
the randomised reliability run, the Linux e2e cases, the Ansible play). A
Lab is one namespace built from `ip` lines (veth pairs, bridges, addresses,
routes, neighbours, settings, files under /etc/netns/NAME) and deleted
again, with its files and its ostracli state, whatever happens; by default
it is made quiet (no IPv6 link-local addresses, no duplicate address
detection, lo up) and waited for until it stops moving, and with
quiet=False it is left as the kernel makes it. snapshot() reads
everything a change on the Linux host could touch, with iproute2, bridge,
sysctl and the files themselves (never with ostracli), as a set of lines:

    link vmnic1 mtu 1500              addr vmnic1 10.2.0.2/24 brd 10.2.0.255
    route main default via 10.2.0.1 dev vmnic1 proto boot
    neigh vmnic1 10.2.0.9 lladdr 02:00:00:00:00:09
    port vmnic0 master br0            sysctl net.ipv6.conf.vmnic1.accept_ra=1
    file resolv.conf: nameserver 192.0.2.53
    state portgroup: 5 br0 pg 0       netns lab123-x

Lines of routes the kernel makes for addresses and links (proto kernel, the
local table) are "derived": they follow the addresses, so the difference a
command is expected to make leaves them out, and "nothing moved" counts them.

A test that CTest's timeout kills deletes nothing: each lab's maker is kept
in a file under /run/ostracli-labs (its pid and start time), and the next lab
made on the machine first deletes, with their files and ostracli state, the
labs whose maker is gone. A namespace without that file is never touched.
"""
import glob
import json
import os
import shutil
import subprocess
import time

STATE_ROOT = "/var/lib/ostracli/netns"
#: One file per lab namespace, named after it: "PID START" of the process
#: that made it (START the process's start time, so that a pid used again
#: by another process does not keep an orphan alive).
OWNERS = "/run/ostracli-labs"

#: Settings read per link, and for the namespace.
LINK_SYSCTLS = ["ipv4/conf/{}/promote_secondaries", "ipv6/conf/{}/disable_ipv6",
                "ipv6/conf/{}/accept_ra", "ipv6/conf/{}/autoconf", "ipv6/conf/{}/accept_dad"]
NS_SYSCTLS = ["ipv4/tcp_congestion_control", "ipv4/tcp_ecn", "ipv6/conf/all/disable_ipv6",
              "ipv6/conf/default/disable_ipv6", "ipv4/conf/all/promote_secondaries"]


def run(argv, check=True, **kwargs):
    """Runs \p argv with its output captured as text; with \p check a failure
    is an AssertionError naming the command and its standard error."""
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)}: {done.returncode}: {done.stderr}")
    return done


def skip_reason(*tools):
    """Why a lab cannot be built here (not root, one of \p tools missing), or None."""
    if os.geteuid() != 0:
        return "building a network namespace lab needs root"
    for tool in tools:
        if shutil.which(tool) is None:
            return f"the checks need {tool}"
    return None


class Lab:
    """A network namespace of one test, built from ip lines."""

    def __init__(self, name, lines=(), files=None, sysctls=(), quiet=True, ipsec_nft=False):
        self.name = name
        # Whether snapshot() reads IPsec and nftables too (three more
        # commands a snapshot, which the long runs of many snapshots spare).
        self.ipsec_nft = ipsec_nft
        reap_orphans()
        _claim(name)
        try:
            run(["ip", "netns", "add", name])
        except BaseException:
            _release(name)
            raise
        try:
            if quiet:
                # No IPv6 link-local addresses and no duplicate address
                # detection: nothing in the lab changes by itself after it
                # is built.
                self.exec("sysctl", "-qw", "net.ipv6.conf.default.addr_gen_mode=1",
                          "net.ipv6.conf.default.accept_dad=0")
            self.add(["link set lo up"] + list(lines) if quiet else lines)
            for key in sysctls:
                self.exec("sysctl", "-qw", key)
            if files:
                os.makedirs(self.etc, exist_ok=True)
                for base, text in files.items():
                    with open(os.path.join(self.etc, base), "w") as f:
                        f.write(text)
            if quiet:
                self.settle()
        except BaseException:
            self.delete()
            raise

    def add(self, lines):
        """Runs each of \p lines as `ip -n NAME LINE`."""
        for line in lines:
            run(["ip", "-n", self.name] + line.split())

    def settle(self):
        """The snapshot once the lab stops moving by itself: a link that comes up
        gets its kernel routes a moment later, when its carrier does."""
        last = snapshot(self)
        for _ in range(30):
            time.sleep(0.05)
            now = snapshot(self)
            if now == last:
                break
            last = now
        return last

    @property
    def etc(self):
        return f"/etc/netns/{self.name}"

    def delete(self):
        state = self.state_dir() if os.path.exists(f"/run/netns/{self.name}") else None
        _remove(self.name, state)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.delete()

    def exec(self, *argv, check=True):
        return run(["ip", "netns", "exec", self.name, *argv], check=check)

    def ip(self, *words):
        return json.loads(run(["ip", "-n", self.name, "-json", *words]).stdout or "[]")

    def state_dir(self):
        if not getattr(self, "_state", None):
            self._state = state_dir(self.name)
        return self._state

    def enter(self, *argv, check=True):
        """Runs a command in the namespace's network namespace alone (faster than
        `ip netns exec`, which also makes a mount namespace)."""
        return run(["nsenter", f"--net=/run/netns/{self.name}", *argv], check=check)


def state_dir(ns):
    """The ostracli state directory of namespace \p ns (boot id and netns cookie)."""
    with open("/proc/sys/kernel/random/boot_id") as f:
        boot = f.read().strip().replace("-", "")
    key = run(["nsenter", f"--net=/run/netns/{ns}", "python3", "-c",
               "import os,socket;s=socket.socket(socket.AF_UNIX,socket.SOCK_DGRAM);"
               "print(os.stat('/proc/self/ns/net').st_ino,"
               "int.from_bytes(s.getsockopt(socket.SOL_SOCKET,71,8),'little'),sep='-')"]
              ).stdout.strip()
    return f"{STATE_ROOT}/{boot}/{key}"


def _remove(name, state):
    """Deletes namespace \p name, its /etc/netns files, its ostracli state
    directory \p state (when known) and its owner file."""
    run(["ip", "netns", "del", name], check=False)
    shutil.rmtree(f"/etc/netns/{name}", ignore_errors=True)
    if state:
        shutil.rmtree(state, ignore_errors=True)
    _release(name)


def _start_time(pid):
    """The start time of process \p pid (clock ticks after boot), or None when
    there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            # Field 22; the command name (field 2) may hold spaces and ')'.
            return f.read().rpartition(")")[2].split()[19]
    except (OSError, IndexError):
        return None


def _claim(name):
    os.makedirs(OWNERS, exist_ok=True)
    with open(os.path.join(OWNERS, name), "w") as f:
        f.write(f"{os.getpid()} {_start_time(os.getpid())}\n")


def _release(name):
    try:
        os.unlink(os.path.join(OWNERS, name))
    except FileNotFoundError:
        pass


def reap_orphans():
    """Deletes the labs whose maker is gone (killed before it could delete
    them), as Lab.delete would have; returns their names."""
    try:
        names = os.listdir(OWNERS)
    except FileNotFoundError:
        return []
    reaped = []
    for name in names:
        try:
            with open(os.path.join(OWNERS, name)) as f:
                pid, start = f.read().split()
        except (OSError, ValueError):
            continue  # being written, or gone meanwhile
        if _start_time(pid) == start:
            continue
        state = None
        if os.path.exists(f"/run/netns/{name}"):
            try:
                state = state_dir(name)
            except AssertionError:
                pass  # deleted meanwhile (by another lab's reaper)
        _remove(name, state)
        reaped.append(name)
    return reaped


def _route_lines(lab, family):
    lines = []
    for r in lab.ip(family, "route", "show", "table", "all"):
        table = r.get("table", "main")
        words = [f"route {table}"]
        if r.get("type", "unicast") != "unicast":
            words.append(r["type"])
        words.append(r["dst"])
        if "gateway" in r:
            words.append(f"via {r['gateway']}")
        if "dev" in r:
            words.append(f"dev {r['dev']}")
        for hop in r.get("nexthops", []):
            words.append(f"nexthop via {hop.get('gateway', '-')} dev {hop.get('dev', '-')} "
                         f"weight {hop.get('weight', 1)}")
        if r.get("metric"):
            words.append(f"metric {r['metric']}")
        words.append(f"proto {r.get('protocol', 'boot')}")
        if "prefsrc" in r:
            words.append(f"src {r['prefsrc']}")
        if "onlink" in r.get("flags", []):
            words.append("onlink")
        for metric in r.get("metrics", []):
            words.append(" ".join(f"{k} {v}" for k, v in metric.items()))
        line = " ".join(words)
        derived = r.get("protocol") == "kernel" or table == "local"
        lines.append(("~" if derived else "") + line)
    return lines


def snapshot(lab):
    """Every line of the namespace's state (derived lines start with '~')."""
    lines = set()
    links = lab.ip("-d", "link", "show")
    names = [l["ifname"] for l in links]
    for l in links:
        n = l["ifname"]
        kind = l.get("linkinfo", {}).get("info_kind", "-")
        lines |= {f"link {n} kind {kind}", f"link {n} mtu {l['mtu']}",
                  f"link {n} mac {l.get('address', '-')}",
                  f"link {n} {'up' if 'UP' in l['flags'] else 'down'}",
                  f"link {n} master {l.get('master', '-')}"}
        if kind == "bridge":
            lines.add(f"link {n} stp {l['linkinfo']['info_data'].get('stp_state')}")
    for l in lab.ip("address", "show"):
        for a in l.get("addr_info", []):
            line = f"addr {l['ifname']} {a['local']}/{a['prefixlen']}"
            if "broadcast" in a:
                line += f" brd {a['broadcast']}"
            if a.get("secondary"):
                line += " secondary"
            if a.get("label", l["ifname"]) != l["ifname"]:
                line += f" label {a['label']}"
            if a.get("valid_life_time", 4294967295) != 4294967295:
                line += " dynamic"
            lines.add(line)
    lines |= set(_route_lines(lab, "-4")) | set(_route_lines(lab, "-6"))
    for n in lab.ip("neigh", "show", "nud", "permanent"):
        lines.add(f"neigh {n['dev']} {n['dst']} lladdr {n.get('lladdr', '-')}")
    bridge = run(["bridge", "-n", lab.name, "-json", "link", "show"]).stdout
    for p in json.loads(bridge or "[]"):
        lines.add(f"port {p['ifname']} master {p.get('master', '-')}")
    keys = [k.format(n) for n in names if "." not in n and n != "lo" for k in LINK_SYSCTLS]
    out = lab.enter("sh", "-c", "cd /proc/sys/net && grep -H . " + " ".join(keys + NS_SYSCTLS)
                    + " 2>/dev/null", check=False).stdout
    for row in out.splitlines():
        key, _, value = row.partition(":")
        lines.add(f"sysctl net.{key.replace('/', '.')}={value}")
    for path in sorted(glob.glob(f"{lab.etc}/*")) + sorted(glob.glob(f"{lab.state_dir()}/*")):
        base = os.path.basename(path)
        if base == "namespace":
            continue
        what = "file" if path.startswith(lab.etc) else "state"
        with open(path) as f:
            for row in f.read().splitlines():
                if what == "state" and row.startswith("#"):
                    continue
                lines.add(f"{what} {base}: {row.replace(chr(9), ' ')}")
        lines.add(f"{what} {base}")
    # IPsec policies and states as ip shows them (it has no JSON for them),
    # one line per object.
    for kind in ("policy", "state") if lab.ipsec_nft else ():
        out = run(["ip", "-n", lab.name, "xfrm", kind, "list"], check=False).stdout
        for block in out.replace("\n\t", "\t").splitlines():
            lines.add(f"xfrm {kind} {block}")
    # The nftables ruleset, object by object; handles are numbers the kernel
    # hands out again when a table is rebuilt, not state.
    if lab.ipsec_nft and shutil.which("nft"):
        out = lab.enter("nft", "-j", "list", "ruleset", check=False).stdout
        for item in json.loads(out or "{}").get("nftables", []):
            if "metainfo" in item:
                continue
            lines.add("nft " + json.dumps(_without_handles(item), sort_keys=True))
    for ns in run(["ip", "netns", "list"]).stdout.split():
        if ns.startswith(lab.name.split("-")[0] + "-n"):
            lines.add(f"netns {ns}")
    return lines


def _without_handles(value):
    if isinstance(value, dict):
        return {k: _without_handles(v) for k, v in value.items() if k != "handle"}
    if isinstance(value, list):
        return [_without_handles(v) for v in value]
    return value


def difference(before, after, derived=False):
    """(removed, added) lines; without \\p derived, lines the kernel derives are left out."""
    keep = (lambda line: True) if derived else (lambda line: not line.startswith("~"))
    return ({l for l in before - after if keep(l)}, {l for l in after - before if keep(l)})
