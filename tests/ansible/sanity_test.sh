#!/usr/bin/env bash
# The collection's own checks: ansible-doc of every module (documentation,
# examples and return values all present), a compile of every Python file,
# the ansible-test sanity tests that run offline (those that need a virtual
# environment fetch pip from the network and are left out), and the unit
# tests of the module utilities.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
collection="$root/integrations/ansible"
command -v ansible-doc >/dev/null || { echo "SKIP: ansible-core is not installed"; exit 77; }
tmp=$(mktemp -d /tmp/ostra-sanity.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Every Python file compiles (the modules' ansible_collections imports are
# resolved by Ansible, not here).
python3 - "$collection" <<'PY' || status=1
import pathlib, py_compile, sys
bad = 0
for path in sorted(pathlib.Path(sys.argv[1]).rglob("*.py")):
    try:
        compile(path.read_text(), str(path), "exec")
    except SyntaxError as e:
        print("FAIL: %s: %s" % (path, e)); bad = 1
sys.exit(bad)
PY

# A tree ansible-test and ansible-doc accept: .../ansible_collections/ostra/network.
mkdir -p "$tmp/ansible_collections/ostra"
cp -r "$collection" "$tmp/ansible_collections/ostra/network"
find "$tmp" -name __pycache__ -prune -exec rm -rf {} +
export ANSIBLE_COLLECTIONS_PATH="$tmp" ANSIBLE_LOCAL_TEMP="$tmp/local" ANSIBLE_NOCOLOR=1
modules=$(cd "$collection/plugins/modules" && ls *.py | sed 's/\.py$//')
[ -n "$modules" ] || fail "no modules found"
for m in $modules; do
  ansible-doc -j "ostra.network.$m" >"$tmp/$m.json" 2>"$tmp/$m.err" ||
    { cat "$tmp/$m.err"; fail "ansible-doc ostra.network.$m"; continue; }
  python3 - "$tmp/$m.json" "ostra.network.$m" <<'PY' || fail "ostra.network.$m is not fully documented"
import json, sys, yaml
doc = json.load(open(sys.argv[1]))[sys.argv[2]]
assert doc.get("doc", {}).get("short_description"), "no short_description"
assert doc["doc"].get("options"), "no options"
for name, opt in doc["doc"]["options"].items():
    assert opt.get("description"), "option %s has no description" % name
examples = yaml.safe_load(doc.get("examples") or "")
assert isinstance(examples, list) and examples, "EXAMPLES is not a list of tasks"
assert any(sys.argv[2] in task for task in examples), "no example uses the module"
assert doc.get("return"), "no RETURN"
PY
  ansible-doc "ostra.network.$m" >/dev/null 2>&1 || fail "ansible-doc ostra.network.$m (text)"
done

# Installable the way users install it.
ansible-galaxy collection install "$collection" -p "$tmp/installed" >"$tmp/galaxy.log" 2>&1 ||
  { cat "$tmp/galaxy.log"; fail "ansible-galaxy collection install"; }
for f in README.md MANIFEST.json docs/state.md plugins/modules/state.py roles/install/tasks/main.yml; do
  [ -e "$tmp/installed/ansible_collections/ostra/network/$f" ] || fail "the installed collection lacks $f"
done

py=$(python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
tests=(compile empty-init future-import-boilerplate metaclass-boilerplate line-endings no-assert
       no-smart-quotes shebang symlinks use-argspec-type-path action-plugin-docs
       no-illegal-filenames no-basestring no-dict-iteritems no-get-exception no-main-display
       no-unicode-literals replace-urlopen use-compat-six)
args=()
for t in "${tests[@]}"; do args+=(--test "$t"); done
(cd "$tmp/ansible_collections/ostra/network" &&
   ansible-test sanity --python "$py" "${args[@]}" >"$tmp/sanity.log" 2>&1) ||
  { grep -v '^WARNING' "$tmp/sanity.log"; fail "ansible-test sanity"; }

PYTHONDONTWRITEBYTECODE=1 python3 -m unittest discover -s "$collection/tests/unit" 2>"$tmp/unit.log" ||
  { cat "$tmp/unit.log"; fail "unit tests of the module utilities"; }
[ "$status" = 0 ] && echo "sanity: $(echo $modules | wc -w) modules documented, ${#tests[@]} ansible-test sanity tests and the unit tests passed"
exit "$status"
