#!/usr/bin/env python3
"""Checks that every source the build compiles beside others, or after a precompiled header, also
compiles on its own.

A unity batch puts several sources into one unit, and a precompiled header is read before each
source of the targets that use it, so a source may lean on what a batch neighbour or the
precompiled header included or declared and still build. This reads the build folder's
compile_commands.json and compiles each such source alone with its target's own flags, without the
precompiled header, syntax only (nothing is written). Sources that fail are listed with the
compiler's first lines. Run after the build (it makes the generated headers the sources include).

A compile's outcome follows from the compiler, the flags and the source as preprocessed alone. So
each source is first preprocessed alone (a small part of a compile's cost), and one whose
digest of those three is in the record of texts found to compile alone is not compiled again.
The record (scripts/sources_alone.verified, one "digest path" line each; the path is for people)
is rewritten after every run with the digests of the sources that compiled, so a run on a
checkout whose record is committed compiles only what changed since. Paths under the checkout and
the build folder are digested relative to them, so a record serves any clone. A digest in the
record can only spare a compile of exactly the text it was made from: a stale or merged record
costs compiles, never a missed fault.

Usage: check_sources_alone.py <build folder> [jobs] [--record <file>] [--source-root <folder>]
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import threading

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
RECORD_NAME = os.path.join("scripts", "sources_alone.verified")
RECORD_HEADER = (
    "# Digests of sources that compiled on their own (scripts/check_sources_alone.py writes this\n"
    "# file after each run; a digest spares that exact text's compile). Merged by union: a line\n"
    "# that no longer matches only costs a compile.\n"
)

UNITY_FILE = re.compile(r"/Unity/unity_\d+_cxx\.cxx$")
INCLUDED = re.compile(r'^#include "(.+)"\s*$')
PCH_WRAPPER = "cmake_pch.hxx"  # what CMake's precompiled header targets pass with -include


def alone_arguments(arguments, unit, source):
    """The unit's compile command over `source` alone, without the compiler cache's launcher, the
    precompiled header, the output and the dependency file; the mode flag is left to the caller."""
    args = list(arguments)
    launcher = [i for i, a in enumerate(args) if os.path.basename(a) == "ccache"]
    if launcher:
        args = args[launcher[-1] + 1 :]
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("-o", "-MT", "-MF", "-MQ"):
            i += 2
            continue
        if a == "-include" and i + 1 < len(args) and os.path.basename(args[i + 1]) == PCH_WRAPPER:
            i += 2
            continue
        if a in ("-MD", "-MMD", "-c", "-Winvalid-pch") or a.startswith("-fdiagnostics-color"):
            i += 1
            continue
        out.append(source if a == unit else a)
        i += 1
    return out


def uses_precompiled_header(arguments):
    return any(
        a == "-include" and os.path.basename(b) == PCH_WRAPPER
        for a, b in zip(arguments, arguments[1:])
    )


def checked_sources(build):
    """(directory, source, arguments) of every source of a unity batch and every source compiled
    after a precompiled header, each source once; the build's own generated sources are left out."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    build_prefix = os.path.realpath(build) + os.sep
    seen = set()
    for entry in entries:
        unit = entry["file"]
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        if UNITY_FILE.search(unit):
            with open(unit, encoding="utf-8") as f:
                sources = [m.group(1) for m in map(INCLUDED.match, f) if m]
        elif uses_precompiled_header(arguments):
            sources = [unit]
        else:
            continue
        for source in sources:
            if source in seen or os.path.realpath(source).startswith(build_prefix):
                continue
            seen.add(source)
            yield entry["directory"], source, alone_arguments(arguments, unit, source)


class Digester:
    """Digests of a source's alone text, with the checkout's and the build folder's paths made
    relative, so that every clone of the same sources gets the same digest."""

    def __init__(self, build, root):
        places = {(os.path.realpath(build), "@BUILD@"), (root, "@SOURCE@")}
        # The longer path first: the build folder may lie inside the checkout.
        ordered = sorted(places, key=lambda place: -len(place[0]))
        self.places = [(path.encode(), mark.encode()) for path, mark in ordered]
        self.identities = {}
        self.lock = threading.Lock()

    def relative(self, data):
        for path, mark in self.places:
            data = data.replace(path, mark)
        return data

    def identity(self, compiler):
        with self.lock:
            if compiler not in self.identities:
                done = subprocess.run([compiler, "--version"], capture_output=True)
                self.identities[compiler] = done.stdout.split(b"\n", 1)[0] or compiler.encode()
            return self.identities[compiler]

    def digest(self, arguments, preprocessed):
        h = hashlib.sha256(self.identity(arguments[0]))
        for a in arguments[1:]:
            h.update(b"\0" + self.relative(a.encode()))
        h.update(b"\0\0")
        h.update(self.relative(preprocessed))
        return h.hexdigest()


def read_record(path):
    """{digest: path} of the record; empty when there is none."""
    record = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and not line.startswith("#"):
                    record[parts[0]] = parts[1]
    except FileNotFoundError:
        pass
    return record


def write_record(path, root, record, checked, passed):
    """Rewrites the record with the digests of the sources that compiled alone now, and keeps the
    lines of sources this run did not look at (another configuration's) while they exist."""
    kept = {
        d: p
        for d, p in record.items()
        if p not in checked and os.path.exists(os.path.join(root, p))
    }
    kept.update(passed)
    by_path = sorted(kept.items(), key=lambda entry: (entry[1], entry[0]))
    text = RECORD_HEADER + "".join(f"{d} {p}\n" for d, p in by_path)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    temporary = f"{path}.{os.getpid()}.tmp"
    try:
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, path)
    except OSError as e:
        # The check's verdict stands; only the next run's savings are lost.
        print(f"sources alone: the record {path} was not rewritten: {e}", flush=True)
        if os.path.exists(temporary):
            os.unlink(temporary)


def check(job, digester, record):
    """(source, digest, compiled, exit code, errors) for one source."""
    directory, source, arguments = job
    pre = subprocess.run(arguments + ["-E"], cwd=directory, capture_output=True)
    digest = digester.digest(arguments, pre.stdout) if pre.returncode == 0 else None
    if digest is not None and digest in record:
        return source, digest, False, 0, ""
    done = subprocess.run(
        arguments + ["-fsyntax-only"], cwd=directory, capture_output=True, text=True
    )
    return source, digest, True, done.returncode, done.stderr


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("build", help="the build folder")
    parser.add_argument("jobs", nargs="?", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--record", default=None, help="the record (default: in the checkout)")
    parser.add_argument(
        "--source-root", default=SOURCE_ROOT, help="the checkout (default: the script's own)"
    )
    options = parser.parse_args(argv[1:])
    root = os.path.realpath(options.source_root)
    record_path = options.record or os.path.join(root, RECORD_NAME)
    work = list(checked_sources(options.build))
    digester = Digester(options.build, root)
    record = read_record(record_path)
    failed = []
    passed = {}
    compiled = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        futures = [pool.submit(check, job, digester, record) for job in work]
        for future in concurrent.futures.as_completed(futures):
            source, digest, was_compiled, code, errors = future.result()
            compiled += was_compiled
            if code != 0:
                failed.append(source)
                print(f"== {source} does not compile alone:", flush=True)
                print("\n".join(errors.splitlines()[:20]), flush=True)
            elif digest is not None:
                passed[digest] = os.path.relpath(os.path.realpath(source), root)
    checked = {os.path.relpath(os.path.realpath(s), root) for _, s, _ in work}
    write_record(record_path, root, record, checked, passed)
    print(
        f"sources alone: {len(work) - len(failed)} of {len(work)} compile on their own "
        f"({compiled} compiled, {len(work) - compiled} unchanged since they last did)"
    )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
