#!/usr/bin/env bash
# Seeds small faults into a scratch copy of the tree, one at a time, and
# counts how many the test suite catches.
#
#   scripts/mutate.sh [--list FILE] [--work DIR] [--jobs N] [--whole-suite]
#                     [--no-baseline] [--check] [--in-place] [ID...]
#
# The faults are listed in scripts/mutations.txt (format at its top); IDs
# pick some of them. The tree as it is now (tracked and untracked files, not
# the ignored ones) is copied to DIR (default: a new directory under
# ${TMPDIR:-/tmp}), built there with the default preset and its own build
# directory (ccache is shared when present), and the suite must pass on it
# unchanged. Then each fault is applied alone, the tree rebuilt and the
# suite run: a failing suite has caught the fault, a passing one lets it
# survive. A fault whose text is not found is "not applied", one that does
# not build is "broken"; neither counts. --check only tells, without
# building, whether each fault's text is found once.
#
# --in-place applies the faults to this tree itself and builds it in its own
# build directory: no copy, and the compiler cache is hit (the copy's test
# programs carry the copy's path in their compile definitions and miss it).
# Each file is put back after its fault, and on any exit, as it was when
# the fault was applied; DIR then holds only the logs. Do not edit the tree
# while the run goes on: an edit of a fault's file would be overwritten.
#
# IDs given run in the order given. The suite is the default preset's CTest run without the concurrency and
# crash tests (reliability-concurrency, reliability-crash): they take minutes
# each and check what no seeded fault touches (locking and durability under
# kills), so they would only stretch the run. Everything else runs, the
# reliability faults test included.
#
# A fault with a "tests:" line runs only the CTest tests that line's regular
# expression picks (the ones that can see the faulty code at all), and the
# baseline then runs only the tests the chosen faults pick; --whole-suite
# runs everything for every fault, as a fault without the line always does.
# The figure of a focused run is the same as the whole suite's as long as
# each line names every test that exercises its code: when in doubt, name
# more. --no-baseline builds the unchanged tree without running its tests
# first (for a rerun in a DIR whose baseline passed, or when the suite was
# just run on the tree itself).
#
# Not part of CI: a run takes about an hour on two cores. Run it at a low
# priority (the builds and tests run under nice 10) and let it go; the last
# lines are the figure and the survivors. Leaves DIR behind with --work.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
list="$top/scripts/mutations.txt"
work=""
jobs=2
check=0
inplace=0
whole=0
nobaseline=0
ids=()
while [ $# -gt 0 ]; do
  case "$1" in
  --list) list=$(realpath "$2"); shift 2 ;;
  --work) work="$2"; shift 2 ;;
  --jobs) jobs="$2"; shift 2 ;;
  --check) check=1; shift ;;
  --in-place) inplace=1; shift ;;
  --whole-suite) whole=1; shift ;;
  --no-baseline) nobaseline=1; shift ;;
  -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  -*) echo "mutate.sh: unknown option $1" >&2; exit 2 ;;
  *) ids+=("$1"); shift ;;
  esac
done

keep_work=1
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/ostra-mutate.XXXXXX")
  keep_work=0
fi
mkdir -p "$work"
src="$work/tree"
[ "$inplace" = 0 ] || src="$top"
log="$work/log"
mkdir -p "$log"
# The file a fault is applied to, while it is; put back on any exit.
applied=""
cleanup() {
  if [ -n "$applied" ]; then
    cp "$work/original" "$src/$applied"
    touch "$src/$applied"
  fi
  [ "$keep_work" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=true
exclude='^(reliability-concurrency|reliability-crash)$'

# The faults as "id<TAB>file<TAB>tests<TAB>description" lines (tests "-"
# when the fault names none); the texts are read by apply() from the list
# itself.
mapfile -t faults < <(awk '
  function flush() { if (id != "") print id "\t" file "\t" (tests == "" ? "-" : tests) "\t" d }
  /^@ /{flush(); id=$2; $1=$2=""; d=substr($0,3); file=""; tests=""}
  /^file: /{file=$2}
  /^tests: /{tests=substr($0,8)}
  END{flush()}' "$list")

# chosen ID: whether fault ID is among those named on the command line.
chosen() {
  [ ${#ids[@]} -eq 0 ] || printf '%s\n' "${ids[@]}" | grep -qx "$1"
}

# apply ID: applies fault ID to the scratch tree; 0 applied, 3 not found.
apply() {
  python3 - "$list" "$1" "$src" <<'EOF'
import sys
listing, wanted, root = sys.argv[1:]
blocks, current = {}, None
for line in open(listing, encoding="utf-8").read().split("\n"):
    if line.startswith("@ "):
        current = {"file": None, "old": [], "new": []}
        blocks[line.split()[1]] = current
    elif current is not None and line.startswith("file: "):
        current["file"] = line[6:].strip()
    elif current is not None and line.startswith("- "):
        current["old"].append(line[2:])
    elif current is not None and line.startswith("+ "):
        current["new"].append(line[2:])
    elif current is not None and line in ("-", "+"):
        current["old" if line == "-" else "new"].append("")
fault = blocks[wanted]
path = f"{root}/{fault['file']}"
try:
    text = open(path, encoding="utf-8").read()
except OSError:
    sys.exit(3)
old = "\n".join(fault["old"]) + "\n"
new = "\n".join(fault["new"]) + "\n" if fault["new"] else ""
if text.count(old) != 1:
    sys.exit(3)
open(path, "w", encoding="utf-8").write(text.replace(old, new))
EOF
}

build() {
  nice -n 10 cmake --build --preset default -j"$jobs" >"$1" 2>&1
}

# suite LOG [REGEX...]: the suite, or only the tests the REGEXes pick. The
# tests of several expressions are picked by their names, one alternative
# each: CTest's expressions take at most nine groups, too few to join the
# expressions themselves.
suite() {
  local log=$1 pick=()
  shift
  if [ "$whole" = 0 ] && [ $# -gt 0 ] && [ "$1" != "-" ]; then
    if [ $# -eq 1 ]; then
      pick=(-R "$1")
    else
      local names
      names=$(for re in "$@"; do
        ctest --preset default -N -E "$exclude" -R "$re" | sed -nE 's/^ *Test +#[0-9]+: (.*)$/\1/p'
      done | sort -u | sed 's/\./\\./g; s/.*/^&$/' | paste -sd'|' -)
      pick=(-R "${names:-^$}")
    fi
  fi
  nice -n 10 ctest --preset default -j"$jobs" -E "$exclude" "${pick[@]}" --timeout 900 >"$log" 2>&1
}

if [ "$inplace" = 1 ]; then
  echo "mutate.sh: applying the faults in $src itself"
else
  echo "mutate.sh: copying the tree to $src"
  mkdir -p "$src"
  # Into a DIR used before, only the files that differ are copied, with the
  # time of the copy: a file restored with its older time would be older than
  # the object the scratch build made from another version of it, and the
  # build would not see the change.
  stage="$work/stage"
  rm -rf "$stage"
  mkdir -p "$stage"
  (cd "$top" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$stage"
  (cd "$stage" && find . -type f -print0) | while IFS= read -r -d '' f; do
    if ! cmp -s "$stage/$f" "$src/$f"; then
      mkdir -p "$(dirname "$src/$f")"
      cp "$stage/$f" "$src/$f"
    fi
  done
  rm -rf "$stage"
fi
cd "$src"
if [ "$check" = 1 ]; then
  status=0
  for entry in "${faults[@]}"; do
    IFS=$'\t' read -r id file _ _ <<<"$entry"
    chosen "$id" || continue
    cp -p "$file" "$work/original"
    applied=$file
    if apply "$id"; then echo "$id: applies"; else echo "$id: NOT FOUND once in $file"; status=1; fi
    cp -p "$work/original" "$file"
    applied=""
  done
  exit $status
fi
cmake --preset default >"$log/configure" 2>&1
# The baseline runs what the chosen faults run: the union of their tests,
# or everything when one of them names none.
baseline=()
for entry in "${faults[@]}"; do
  IFS=$'\t' read -r id _ tests _ <<<"$entry"
  chosen "$id" || continue
  if [ "$tests" = "-" ]; then
    baseline=(-)
    break
  fi
  printf '%s\n' "${baseline[@]}" | grep -qxF -- "$tests" || baseline+=("$tests")
done
echo "mutate.sh: building and running the suite on the unchanged tree"
start=$(date +%s)
if ! build "$log/baseline-build"; then
  echo "mutate.sh: the unchanged tree does not build; see $log/baseline-build" >&2
  keep_work=1
  exit 1
fi
if [ "$nobaseline" = 0 ] && ! suite "$log/baseline-suite" "${baseline[@]:--}"; then
  echo "mutate.sh: the suite fails on the unchanged tree; see $log/baseline-suite" >&2
  grep -E "^\s+[0-9]+ - " "$log/baseline-suite" >&2 || true
  keep_work=1
  exit 1
fi
echo "mutate.sh: baseline passed in $(($(date +%s) - start)) s"

caught=0
missed=0
skipped=0
survivors=()
# IDs run in the order given (the likeliest survivors first, say); all of
# them in the list's order otherwise.
order=()
if [ ${#ids[@]} -gt 0 ]; then
  for want in "${ids[@]}"; do
    for entry in "${faults[@]}"; do
      [ "${entry%%$'\t'*}" = "$want" ] && order+=("$entry")
    done
  done
else
  order=("${faults[@]}")
fi
for entry in "${order[@]}"; do
  IFS=$'\t' read -r id file tests description <<<"$entry"
  cp -p "$file" "$work/original"
  applied=$file
  started=$(date +%s)
  if ! apply "$id"; then
    verdict="not applied"
    skipped=$((skipped + 1))
  elif ! build "$log/$id.build"; then
    verdict="broken"
    skipped=$((skipped + 1))
  elif suite "$log/$id.suite" "$tests"; then
    verdict="SURVIVED"
    missed=$((missed + 1))
    survivors+=("$id: $description")
  else
    failing=$(sed -n '/tests FAILED:/,$p' "$log/$id.suite" | grep -E "^\s+[0-9]+ - " |
      sed -E 's/^\s+[0-9]+ - //; s/ \(.*//' | head -3 | paste -sd, -)
    verdict="caught ($failing)"
    caught=$((caught + 1))
  fi
  # The original file back, with a new time so that the build sees it.
  cp "$work/original" "$file"
  touch "$file"
  applied=""
  printf '%-28s %-60s %4ss\n' "$id" "$verdict" "$(($(date +%s) - started))"
done

# Leave the build as the tree is, for the next run in the same DIR.
build "$log/final-build" || true
counted=$((caught + missed))
echo
if [ "$counted" -gt 0 ]; then
  echo "mutate.sh: $caught of $counted faults caught ($((100 * caught / counted)) %);" \
    "$skipped not counted (not applied or broken)"
else
  echo "mutate.sh: no fault was counted; $skipped not applied or broken"
fi
for survivor in "${survivors[@]}"; do
  echo "  survived: $survivor"
done
[ "$missed" -eq 0 ]
