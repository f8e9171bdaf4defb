#!/usr/bin/env bash
# The Debian package: built (scripts/package.sh), installed with apt-get
# (through the collection's install role, whose second run changes nothing),
# `ostracli network nic list` run from the installed path on a fresh state
# directory, the uplinks module and the firewall catalogue found where the
# package put them, then removed (nothing of it left under /usr) and purged
# (its configuration gone too). Root only; skipped (77) where the machine
# already has an ostracli under /usr that this test did not install.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg >/dev/null || skip "no apt-get/dpkg here"
dpkg-query -W -f='${Status}' ostracli 2>/dev/null | grep -q 'installed' &&
  skip "a package ostracli is installed already; this test does not touch it"
for f in /usr/bin/ostracli /usr/bin/ostrahost /usr/lib/ostracli /etc/ostracli; do
  [ -e "$f" ] && skip "$f exists already; this test does not touch it"
done

tmp=$(mktemp -d /tmp/ostra-package.XXXXXX)
ns=ostrapkg$$
installed=0
cleanup() {
  ip netns del "$ns" 2>/dev/null
  [ "$installed" = 1 ] && apt-get purge -y -qq -o DPkg::Lock::Timeout=120 ostracli >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

start=$(date +%s)
deb=$(OSTRA_JOBS=2 "$root/scripts/package.sh") || fail "the package was not built"
echo "built $(basename "$deb") in $(( $(date +%s) - start )) s"
deps=$(dpkg-deb -f "$deb" Depends)
for want in libsqlite3-0 libnl-3-200 libnl-route-3-200 libboost-regex libnftables1; do
  [[ "$deps" == *"$want"* ]] || fail "Depends lacks $want: $deps"
done
for tool in gcc g++ cmake ninja-build pkg-config; do
  [[ ", $deps," == *", $tool"[\ ,]* ]] && fail "Depends names the build tool $tool: $deps"
done

installed=1
if command -v ansible-playbook >/dev/null; then
  # Through the collection's role, as a fleet gets it; a second run installs nothing.
  mkdir -p "$tmp/collections/ansible_collections/ostra"
  ln -s "$root/integrations/ansible" "$tmp/collections/ansible_collections/ostra/network"
  printf -- '- hosts: localhost\n  gather_facts: false\n  roles:\n    - role: ostra.network.install\n      ostracli_package: %s\n      ostracli_package_dir: %s\n' \
    "$deb" "$tmp/cache" > "$tmp/install.yml"
  for round in 1 2; do
    ANSIBLE_COLLECTIONS_PATH="$tmp/collections" ANSIBLE_LOCAL_TEMP="$tmp/ansible" ANSIBLE_NOCOLOR=1 \
      ansible-playbook -c local -i localhost, "$tmp/install.yml" >"$tmp/role.log" 2>&1 ||
      { cat "$tmp/role.log"; fail "the install role failed"; }
    recap=$(grep -E '^localhost +:' "$tmp/role.log")
    want=$([ "$round" = 1 ] && echo "changed=[1-9]" || echo "changed=0 ")
    [[ "$recap" =~ $want ]] || { cat "$tmp/role.log"; fail "install role, run $round: $recap"; }
  done
else
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=120 "$deb" >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log"; fail "apt-get install failed"; }
fi
dpkg-query -W -f='${Status}' ostracli | grep -q '^install ok installed$' || fail "ostracli is not installed"
mapfile -t files < <(dpkg -L ostracli)

# A fresh user state: the default host is made from the demo profile.
export XDG_STATE_HOME="$tmp/state" HOME="$tmp/home"
mkdir -p "$HOME"
out=$(/usr/bin/ostracli --formatter json network nic list) || fail "nic list failed"
python3 -c 'import json,sys; n=[x["Name"] for x in json.loads(sys.argv[1])]; assert "vmnic0" in n, n' "$out" ||
  fail "nic list gave no vmnic0: $out"
[ -f "$XDG_STATE_HOME/ostracli/host.db" ] || fail "no default host under the fresh XDG_STATE_HOME"
/usr/bin/ostracli --version | grep -q network || fail "the plug-in is not loaded: $(/usr/bin/ostracli --version)"
# An uplink list is split by the uplinks module, which is loaded on first use.
/usr/bin/ostracli network vswitch standard policy failover set -v coreSwitch -a vmnic0 >/dev/null ||
  fail "the uplinks module was not found"
/usr/bin/ostrahost init "$tmp/h.db" --profile empty || fail "ostrahost init failed"
[ -f /usr/share/man/man1/ostracli.1 ] && [ -f /usr/share/bash-completion/completions/ostracli ] ||
  fail "the manual page or the completion is missing"
# The Linux host's firewall reads the catalogue the package installed.
if ip netns add "$ns" 2>/dev/null; then
  rulesets=$(OSTRACLI_STATE_DIR="$tmp/linux-state" /usr/bin/ostracli --host "netns:$ns" \
             --formatter json network firewall ruleset list) || fail "firewall ruleset list failed"
  [[ "$rulesets" == *consoleWeb* ]] || fail "the firewall catalogue was not found: $rulesets"
  ip netns del "$ns"
else
  echo "no network namespace could be made; the firewall catalogue is not checked"
fi

apt-get remove -y -qq -o DPkg::Lock::Timeout=120 ostracli >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log"; fail "apt-get remove failed"; }
left=()
for f in "${files[@]}"; do
  case "$f" in
    /usr/*) [ -f "$f" ] || [ -L "$f" ] && left+=("$f") ;;
  esac
done
[ -e /usr/lib/ostracli ] && left+=(/usr/lib/ostracli)
[ "${#left[@]}" = 0 ] || fail "left under /usr after apt-get remove: ${left[*]}"
[ -d /etc/ostracli/firewall.d ] || fail "the firewall catalogue (configuration) went with remove"
apt-get purge -y -qq -o DPkg::Lock::Timeout=120 ostracli >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log"; fail "apt-get purge failed"; }
installed=0
[ -e /etc/ostracli ] && fail "/etc/ostracli is left after apt-get purge"
echo "package test passed in $(( $(date +%s) - start )) s"
