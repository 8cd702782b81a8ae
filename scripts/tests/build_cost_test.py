#!/usr/bin/env python3
"""scripts/build-cost on a scratch build folder: how it counts jobs and which kind each job is."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build-cost")


def run(rows, commands):
    """The kinds' seconds and job counts that build-cost prints for a log of rows and those commands."""
    with tempfile.TemporaryDirectory() as build:
        with open(os.path.join(build, ".ninja_log"), "w", encoding="utf-8") as log:
            log.write("# ninja log v5\n")
            for start, end, output, command_hash in rows:
                log.write(f"{start}\t{end}\t0\t{output}\t{command_hash}\n")
        entries = [{"directory": build, "file": output + ".cpp", "command": f"c++ {flags} -o {output} -c x.cpp"}
                   for output, flags in commands.items()]
        with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as file:
            json.dump(entries, file)
        result = subprocess.run([sys.executable, SCRIPT, build], capture_output=True, text=True, check=True)
    kinds = {}
    for line in result.stdout.splitlines():
        found = re.match(r"\s+(test code|product|benchmark|link and other)\s+(\d+) s\s+[\d.]+%\s+(\d+) jobs", line)
        if found:
            kinds[found.group(1)] = (int(found.group(2)), int(found.group(3)))
    return kinds


class build_cost(unittest.TestCase):
    def test_each_compile_is_of_the_kind_its_options_and_place_give(self):
        cases = [
            # (object, compile options, kind)
            ("a/CMakeFiles/t.dir/x.cpp.o", "-O2 -g1 -DNDEBUG -O0 -g0", "test code"),
            ("a/CMakeFiles/p.dir/x.cpp.o", "-O2 -g1 -DNDEBUG", "product"),
            ("a/CMakeFiles/p.dir/y.cpp.o", "-O0 -g1 -fsanitize=address,undefined", "product"),
            ("a/CMakeFiles/p.dir/z.cpp.o", "-O0 -g0 -O2", "product"),
            ("a/CMakeFiles/p.dir/w.cpp.o", "-O2 -g0 -DNDEBUG", "product"),
            ("a/CMakeFiles/t.dir/y.cpp.o", "-O2 -g0 -DNDEBUG -O0 -g0", "test code"),
            ("bench/CMakeFiles/b.dir/x.cpp.o", "-O2 -g1 -DNDEBUG", "benchmark"),
        ]
        for output, flags, kind in cases:
            with self.subTest(output=output, flags=flags):
                kinds = run([(0, 3000, output, "h1")], {output: flags})
                self.assertEqual(kinds[kind], (3, 1))
                self.assertEqual(sum(jobs for _, jobs in kinds.values()), 1)

    def test_a_job_counts_once_and_only_its_latest_run(self):
        kinds = run(
            [
                (0, 2000, "bin/t", "h1"),  # a link rebuilt later: only the second run counts
                (0, 4000, "gen/a.h", "h2"),  # one generator job with two outputs
                (0, 4000, "gen/a.cpp", "h2"),
                (5000, 6000, "bin/t", "h3"),
            ],
            {},
        )
        self.assertEqual(kinds["link and other"], (5, 2))


if __name__ == "__main__":
    unittest.main()
