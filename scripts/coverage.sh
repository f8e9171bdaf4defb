#!/usr/bin/env bash
# Prints the line and branch coverage of the test suite per layer.
#
#   scripts/coverage.sh [--no-build] [--add] [--tests REGEX] [--exclude REGEX]
#
# Builds the tree with the "coverage" preset (build-coverage/: a Debug build
# compiled and linked with --coverage), clears the counts, runs the CTest
# suite (all of it but the concurrency and crash tests, as scripts/mutate.sh
# does; --tests and --exclude pick others), and reads the counts with gcov
# from the installed GCC. Each source line is counted once, however many
# objects compile it (a header's line is run when any of them runs it).
# Branches are the compiler's branch edges without those to exception
# handlers (every call that may throw has one, and counting them says more
# about the calls than about the tests). A layer is a set of folders:
#
#   framework            platform/fabrik
#   host library API     platform/hostctl/src, platform/hostctl/backend,
#                        platform/hostctl/include
#   simulated host       platform/hostctl/sim, platform/hostctl/model
#   Linux backend        platform/hostctl/linux
#   plug-in              src, include
#   command host         tools
#
# Every object built counts, a program no test ran as all unrun. The counts
# files are made before the run, writable by anyone, so that the tests that
# run the tools as another user add theirs too; ostracli, which ends with
# _Exit, writes its counts (and its modules') first in this build. The
# tests themselves and third-party headers are not counted. --no-build
# skips building (and configuring): the counts of the last run are cleared
# and the tests run again. --add keeps the counts of the last run and adds
# those of the tests picked (what new tests add to a measured run, without
# running the whole suite again). The per-file figures are left in
# build-coverage/coverage-files.tsv, lowest line coverage first.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=1
add=0
tests=""
exclude='^(reliability-concurrency|reliability-crash)$'
while [ $# -gt 0 ]; do
  case "$1" in
  --no-build) build=0; shift ;;
  --add) add=1; shift ;;
  --tests) tests="$2"; shift 2 ;;
  --exclude) exclude="$2"; shift 2 ;;
  -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  *) echo "coverage.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
command -v gcov >/dev/null || { echo "coverage.sh: gcov is not installed" >&2; exit 1; }

cd "$top"
dir="$top/build-coverage"
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
if [ "$build" = 1 ]; then
  cmake --preset coverage >/dev/null
  nice -n 10 cmake --build --preset coverage -j"$(nproc)"
fi
[ "$add" = 1 ] || find "$dir" -name '*.gcda' -delete
# Counts older than their object (a rebuild since) cannot be merged with: gone.
find "$dir" -name '*.gcda' | while read -r gcda; do
  if [ "${gcda%.gcda}.gcno" -nt "$gcda" ]; then rm -f "$gcda"; fi
done
# Some tests run the tools as user nobody (and other users). Every object's
# counts file is made before the run, empty, and writable by anyone, so that
# those processes add their counts too instead of failing to open the file
# (libgcov's "profiling: ... Cannot open" on their standard error). libgcov
# takes an empty file for a new one; the files left empty are removed after.
find "$dir" -name '*.gcno' | while read -r gcno; do
  gcda="${gcno%.gcno}.gcda"
  [ -e "$gcda" ] || : >"$gcda"
  chmod 0666 "$gcda"
done
pick=()
[ -n "$tests" ] && pick=(-R "$tests")
# A failing test still counts what it ran; the figure says so.
status=0
nice -n 10 ctest --preset coverage -j"$(nproc)" -E "$exclude" "${pick[@]}" >"$dir/coverage-tests.log" 2>&1 ||
  status=$?
tail -n 3 "$dir/coverage-tests.log"
find "$dir" -name '*.gcda' -empty -delete

python3 - "$top" "$dir" <<'EOF'
import gzip
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

top, build = sys.argv[1:]
LAYERS = [
    ("framework", ("platform/fabrik/",)),
    ("host library API", ("platform/hostctl/src/", "platform/hostctl/backend/",
                          "platform/hostctl/include/")),
    ("simulated host", ("platform/hostctl/sim/", "platform/hostctl/model/")),
    ("Linux backend", ("platform/hostctl/linux/",)),
    ("plug-in", ("src/", "include/")),
    ("command host", ("tools/",)),
]


def layer_of(path):
    for name, prefixes in LAYERS:
        if path.startswith(prefixes):
            return name
    return None


# Every object: its .gcno, and its counts (.gcda) beside it when a process
# that carries it wrote them. An object no process wrote counts for still
# counts, every line unrun: the figures cover all the code built, not only
# the code of programs that ran. gcov runs in the object's folder.
gcnos = []
for root, _, files in os.walk(build):
    gcnos += [os.path.join(root, f) for f in files if f.endswith(".gcno")]


def read(gcno):
    work = os.path.dirname(gcno)
    done = subprocess.run(["gcov", "--json-format", "--stdout", "--branch-probabilities",
                           os.path.basename(gcno)], cwd=work, capture_output=True)
    if done.returncode != 0:
        return []
    out = done.stdout
    if out[:2] == b"\x1f\x8b":
        out = gzip.decompress(out)
    documents = []
    # One JSON document per line with --stdout.
    for line in out.splitlines():
        if line.strip():
            documents.append((work, json.loads(line)))
    return documents


lines = {}     # path -> {line: count}
branches = {}  # path -> {line: [taken counts]}, the largest count of each edge
with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for documents in pool.map(read, gcnos):
        for work, document in documents:
            cwd = document.get("current_working_directory", work)
            for f in document["files"]:
                path = os.path.normpath(os.path.join(cwd, f["file"]))
                if not path.startswith(top + "/"):
                    continue
                relative = path[len(top) + 1:]
                if relative.startswith(("tests/", "build")) or not layer_of(relative):
                    continue
                counts = lines.setdefault(relative, {})
                for entry in f["lines"]:
                    number = entry["line_number"]
                    counts[number] = max(counts.get(number, 0), entry["count"])
                    edges = [b["count"] for b in entry.get("branches", []) if not b["throw"]]
                    if edges:
                        known = branches.setdefault(relative, {}).get(number)
                        # Instances of one template line may differ in shape;
                        # the first shape seen stands for the line.
                        if known is None:
                            branches[relative][number] = edges
                        elif len(known) == len(edges):
                            branches[relative][number] = [max(a, b) for a, b in zip(known, edges)]

totals = {name: [0, 0, 0, 0] for name, _ in LAYERS}
per_file = []
for path, counts in lines.items():
    name = layer_of(path)
    run_lines = sum(1 for c in counts.values() if c > 0)
    edges = [e for es in branches.get(path, {}).values() for e in es]
    taken = sum(1 for e in edges if e > 0)
    t = totals[name]
    t[0] += run_lines
    t[1] += len(counts)
    t[2] += taken
    t[3] += len(edges)
    per_file.append((run_lines / len(counts) if counts else 1.0, path, run_lines, len(counts),
                     taken, len(edges)))


def percent(part, whole):
    return "%5.1f %%" % (100.0 * part / whole) if whole else "    -  "


print("%-18s %15s %9s %15s %9s" % ("layer", "lines", "", "branches", ""))
all_lines = [0, 0, 0, 0]
for name, _ in LAYERS:
    t = totals[name]
    all_lines = [a + b for a, b in zip(all_lines, t)]
    print("%-18s %7d/%-7d %s %7d/%-7d %s" % (name, t[0], t[1], percent(t[0], t[1]), t[2], t[3],
                                           percent(t[2], t[3])))
t = all_lines
print("%-18s %7d/%-7d %s %7d/%-7d %s" % ("all", t[0], t[1], percent(t[0], t[1]), t[2], t[3],
                                       percent(t[2], t[3])))
with open(os.path.join(build, "coverage-files.tsv"), "w") as out:
    out.write("file\tlines run\tlines\tbranches taken\tbranches\n")
    for _, path, a, b, c, d in sorted(per_file):
        out.write("%s\t%d\t%d\t%d\t%d\n" % (path, a, b, c, d))
EOF
if [ "$status" != 0 ]; then
  echo "coverage.sh: some tests failed (see $dir/coverage-tests.log); the figures count what ran" >&2
fi
exit "$status"
