#!/usr/bin/env python3
"""Checks that every source compiled in a unity batch also compiles on its own.

A unity batch puts several sources into one unit, so a source may lean on what a batch neighbour
included or declared and still build. This reads the build folder's compile_commands.json, and for
each batch runs the batch's own compile command over each of its sources alone with
-fsyntax-only (the precompiled header is used as in the build; nothing is written). Sources that
fail are listed with the compiler's first lines. Run after the build, which made the precompiled
headers.

Usage: check_sources_alone.py <build folder> [jobs]
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

UNITY_FILE = re.compile(r"/Unity/unity_\d+_cxx\.cxx$")
INCLUDED = re.compile(r'^#include "(.+)"\s*$')


def alone_command(arguments, unity_file, source):
    """The batch's command over `source` alone: no launcher, no output, no dependency file."""
    args = list(arguments)
    launcher = [i for i, a in enumerate(args) if os.path.basename(a) == "ccache"]
    if launcher:
        args = args[launcher[-1] + 1 :]
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MT", "-MF", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD", "-c"):
            continue
        out.append(source if a == unity_file else a)
    return out + ["-fsyntax-only"]


def batched_sources(build):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    seen = set()
    for entry in entries:
        unity_file = entry["file"]
        if not UNITY_FILE.search(unity_file):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        with open(unity_file, encoding="utf-8") as f:
            for line in f:
                match = INCLUDED.match(line)
                if match and match.group(1) not in seen:
                    seen.add(match.group(1))
                    source = match.group(1)
                    yield entry["directory"], source, alone_command(arguments, unity_file, source)


def check(job):
    directory, source, command = job
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return source, done.returncode, done.stderr


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 1
    work = list(batched_sources(build))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, errors in pool.map(check, work):
            if code != 0:
                failed.append(source)
                print(f"== {source} does not compile alone:", flush=True)
                print("\n".join(errors.splitlines()[:20]), flush=True)
    print(f"sources alone: {len(work) - len(failed)} of {len(work)} compile on their own")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
