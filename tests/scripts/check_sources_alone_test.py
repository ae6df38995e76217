#!/usr/bin/env python3
"""The check that each source compiles on its own (scripts/check_sources_alone.py), run on a small
tree of its own: a unity batch of two sources, three sources after a "precompiled header" (a plain
header passed the way CMake passes one), and the compile_commands.json that names them. The tree
builds as the build compiles it; the check must find the two sources that build only there, pass
the others, and spare the compile of exactly the texts its record holds, in any clone."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))),
    "scripts",
    "check_sources_alone.py",
)

SOURCES = {
    # The batch's first source includes <vector> ...
    "src/first.cpp": "#include <vector>\n\nstd::vector<int> first_values() { return {1, 2}; }\n",
    # ... and its neighbour uses it without: it builds only beside the first.
    "src/beside.cpp": "int beside_count() { return std::vector<int>(3).size() > 2 ? 1 : 0; }\n",
    # Uses std::string, which only the precompiled header brings.
    "src/after_header.cpp": "std::string after_header_name() { return \"x\"; }\n",
    "src/own_include.cpp": "#include <string>\n\nstd::string own_name() { return \"y\"; }\n",
    "src/own_header.cpp": '#include "own_header.h"\n\nint own_size() { return Names{}.empty(); }\n',
    "src/own_header.h": "#pragma once\n#include <map>\n#include <string>\n"
    "using Names = std::map<std::string, int>;\n",
}
# The faults of the tree, and the sources that are sound.
LEANING = {"src/beside.cpp", "src/after_header.cpp"}
SOUND = {"src/first.cpp", "src/own_include.cpp", "src/own_header.cpp"}

# A source that compiles with the tree's flags, and fails with one flag more (or under a compiler
# that is stricter by default): its text as preprocessed is the same either way.
QUIET = {"src/unused.cpp": "int unused_value(int unused) { return 1; }\n"}
STRICTER = "-Werror=unused-parameter"


def make_tree(root, sources, build, compiler="c++", flags=()):
    """Writes `sources` beneath `root` and the build folder `build` (a unity unit, the header,
    compile_commands.json) that compiles them with `compiler` and `flags`."""
    for name, text in sources.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    unity_dir = os.path.join(build, "CMakeFiles", "fixture.dir", "Unity")
    os.makedirs(unity_dir, exist_ok=True)
    header = os.path.join(build, "CMakeFiles", "fixture.dir", "cmake_pch.hxx")
    with open(header, "w", encoding="utf-8") as f:
        f.write("#include <string>\n")
    unit = os.path.join(unity_dir, "unity_0_cxx.cxx")
    batch = [n for n in ("src/first.cpp", "src/beside.cpp") if n in sources]
    with open(unit, "w", encoding="utf-8") as f:
        f.write("".join(f'#include "{os.path.join(root, n)}"\n' for n in batch))

    def entry(file):
        command = [compiler, "-std=c++20", *flags, f"-I{root}/src", "-Winvalid-pch", "-include",
                   header, "-o", file + ".o", "-c", file]
        return {"directory": build, "command": " ".join(command), "file": file}

    entries = [entry(unit)] + [
        entry(os.path.join(root, n))
        for n in sources
        if n.endswith(".cpp") and n not in batch
    ]
    with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f)


def run_check(root, build, record):
    done = subprocess.run(
        [sys.executable, CHECK, build, "2", "--record", record, "--source-root", root],
        capture_output=True,
        text=True,
    )
    return done.returncode, done.stdout + done.stderr


def failing(output, root):
    """The sources the check's output names as not compiling alone, relative to `root`."""
    marker = " does not compile alone:"
    return {
        os.path.relpath(line[3 : -len(marker)], root)
        for line in output.splitlines()
        if line.startswith("== ") and line.endswith(marker)
    }


class SourcesAlone(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="sources-alone-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def tree(self, name, sources, build_name=None, compiler="c++", flags=()):
        root = os.path.join(self.scratch, name)
        build = os.path.join(self.scratch, build_name or os.path.join(name, "build"))
        make_tree(root, sources, build, compiler, flags)
        return root, build

    def compiler(self, version=None, flags=()):
        """A compiler at one path: the machine's c++ with `flags` first, which names itself
        `version` when asked (the machine's own answer when None). Rewritten at each call."""
        path = os.path.join(self.scratch, "bin", "c++")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        script = "#!/bin/sh\n"
        if version is not None:
            script += f'if [ "$1" = --version ]; then echo "{version}"; exit 0; fi\n'
        script += f'exec c++ {" ".join(flags)} "$@"\n'
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        os.chmod(path, 0o755)
        return path

    def test_finds_a_source_that_leans_on_its_neighbour_or_the_precompiled_header(self):
        root, build = self.tree("tree", SOURCES)
        # The build compiles all of it: what the check finds is hidden there.
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            for entry in json.load(f):
                unit = subprocess.run(
                    entry["command"].replace(" -o ", " -fsyntax-only -o ").split(),
                    cwd=build,
                    capture_output=True,
                    text=True,
                )
                self.assertEqual(unit.returncode, 0, unit.stderr)
        code, output = run_check(root, build, os.path.join(root, "record"))
        self.assertEqual(code, 1, output)
        self.assertEqual(failing(output, root), LEANING, output)
        self.assertIn("sources alone: 3 of 5 compile on their own (5 compiled", output)
        # Only the sound sources are recorded.
        with open(os.path.join(root, "record"), encoding="utf-8") as f:
            recorded = {line.split()[1] for line in f if not line.startswith("#")}
        self.assertEqual(recorded, SOUND)

    def test_a_recorded_text_is_not_compiled_again_in_any_clone_until_it_changes(self):
        sound = {n: t for n, t in SOURCES.items() if n in SOUND or n.endswith(".h")}
        root, build = self.tree("first", sound)
        record = os.path.join(self.scratch, "record")
        code, output = run_check(root, build, record)
        self.assertEqual(code, 0, output)
        self.assertIn("3 of 3 compile on their own (3 compiled, 0 unchanged", output)
        code, output = run_check(root, build, record)
        self.assertEqual(code, 0, output)
        self.assertIn("(0 compiled, 3 unchanged", output)

        # A clone elsewhere, with its build folder outside it, takes the same record.
        clone, clone_build = self.tree("clone", sound, "clone-build")
        code, output = run_check(clone, clone_build, record)
        self.assertEqual(code, 0, output)
        self.assertIn("(0 compiled, 3 unchanged", output)

        # A header that no longer brings what a recorded source uses: that source is compiled
        # again, and fails; the others are spared.
        with open(os.path.join(clone, "src", "own_header.h"), "w", encoding="utf-8") as f:
            f.write("#pragma once\n#include <string>\nusing Names = std::map<std::string, int>;\n")
        code, output = run_check(clone, clone_build, record)
        self.assertEqual(code, 1, output)
        self.assertEqual(failing(output, clone), {"src/own_header.cpp"})
        self.assertIn("2 of 3 compile on their own (1 compiled, 2 unchanged", output)

    def test_a_changed_flag_or_compiler_compiles_the_recorded_texts_again(self):
        sound = {n: t for n, t in SOURCES.items() if n in SOUND or n.endswith(".h")}
        sound.update(QUIET)
        changes = {
            # One flag more in the build's commands.
            "a flag": lambda name: self.tree(name, sound, compiler=self.compiler(),
                                             flags=[STRICTER]),
            # Another compiler at the same path, whose defaults are stricter.
            "the compiler": lambda name: self.tree(
                name, sound, compiler=self.compiler("another c++ 99.0", [STRICTER])),
        }
        for change, changed_tree in changes.items():
            with self.subTest(change):
                name = change.replace(" ", "-")
                root, build = self.tree(name, sound, compiler=self.compiler())
                record = os.path.join(self.scratch, name + ".record")
                code, output = run_check(root, build, record)
                self.assertEqual(code, 0, output)
                self.assertIn("4 of 4 compile on their own (4 compiled, 0 unchanged", output)
                # The same texts, each compiled again: the quiet one no longer compiles.
                root, build = changed_tree(name)
                code, output = run_check(root, build, record)
                self.assertEqual(code, 1, output)
                self.assertEqual(failing(output, root), set(QUIET), output)
                self.assertIn("3 of 4 compile on their own (4 compiled, 0 unchanged", output)

    def test_a_record_of_other_texts_spares_nothing(self):
        root, build = self.tree("tree", SOURCES)
        record = os.path.join(root, "record")
        with open(record, "w", encoding="utf-8") as f:
            f.write("# merged from elsewhere\n")
            for name in sorted(SOURCES):
                f.write(f"{'0' * 64} {name}\n")
            f.write("not a line of the record\n")
        code, output = run_check(root, build, record)
        self.assertEqual(code, 1, output)
        self.assertEqual(failing(output, root), LEANING, output)
        self.assertIn("(5 compiled, 0 unchanged", output)

    def test_a_record_that_cannot_be_written_leaves_the_verdict_as_it_is(self):
        root, build = self.tree("tree", SOURCES)
        record = os.path.join(self.scratch, "no such folder", "record")
        code, output = run_check(root, build, record)
        self.assertEqual(code, 1, output)
        self.assertEqual(failing(output, root), LEANING, output)
        self.assertIn("was not rewritten", output)
        self.assertFalse(os.path.exists(os.path.dirname(record)))


if __name__ == "__main__":
    unittest.main()
