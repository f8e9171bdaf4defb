#!/usr/bin/env python3
"""The store (model/) is compiled with the value headers alone on its include
path: every model source's compile command names no include directory but the
value directory (system directories aside), and through that directory a
handle, backend or session header cannot be reached while the store's own
headers can.

usage: model_include_check.py BUILD_DIR CXX
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile


def include_dirs(command):
    words = shlex.split(command)
    dirs = []
    for i, word in enumerate(words):
        for flag in ("-I", "-iquote"):
            if word == flag:
                dirs.append(words[i + 1])
            elif word.startswith(flag) and len(word) > len(flag):
                dirs.append(word[len(flag):])
    return dirs


def compiles(cxx, dirs, header):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp") as probe:
        probe.write('#include "%s"\n' % header)
        probe.flush()
        args = [cxx, "-std=c++20", "-fsyntax-only"] + ["-I" + d for d in dirs] + [probe.name]
        return subprocess.run(args, capture_output=True, cwd=os.path.dirname(probe.name)).returncode == 0


def main():
    build, cxx = sys.argv[1], sys.argv[2]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    model = [e for e in entries if "/platform/hostctl/model/" in e["file"]]
    if not model:
        print("no compile command of model/ in", build)
        return 1
    failures = []
    seen = set()
    for entry in model:
        dirs = include_dirs(entry.get("command") or " ".join(entry["arguments"]))
        dirs = [os.path.normpath(os.path.join(entry["directory"], d)) for d in dirs]
        if [d for d in dirs if not d.endswith("/value-include")] or not dirs:
            failures.append("%s: include path %s" % (entry["file"], dirs))
        seen.add(tuple(dirs))
    for dirs in seen:
        for header in ("model/Store.h", "HostCtl/Values/Routes.h", "HostCtl/Network/Address.h"):
            if not compiles(cxx, list(dirs), header):
                failures.append("%s does not compile through %s" % (header, dirs))
        for header in ("HostCtl/Session.h", "TvkCtl/Network/RoutingInfoImpl.h",
                       "HostCtl/Network/Switching.h", "backend/Backend.h", "sim/Backend.h"):
            if compiles(cxx, list(dirs), header):
                failures.append("%s is reachable through %s" % (header, dirs))
    for failure in failures:
        print(failure)
    print("%d model sources checked, %d failures" % (len(model), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
