"""The static front's build scripts: the check of the link order's names and
the kept layouts of scripts/optimize_front.py. Each test builds a small real
program with the C compiler in its own temporary folder."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)

import optimize_front  # noqa: E402

PROGRAM = "int kept_first(int x) { return x + 1; }\nint kept_second(int x) { return x * 2; }\n" \
          "int main(int argc, char** argv) { (void)argv; return kept_first(argc) + kept_second(argc) - 4; }\n"


class FrontScripts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="front-scripts-")
        self.addCleanup(shutil.rmtree, self.tmp)
        source = os.path.join(self.tmp, "front.c")
        with open(source, "w", encoding="ascii") as f:
            f.write(PROGRAM)
        self.front = os.path.join(self.tmp, "front")
        subprocess.run(["cc", "-O1", "-o", self.front, source], check=True)
        self.order = self.write("order.txt", "# a comment line\nkept_first\nkept_second\n")

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="ascii") as f:
            f.write(text)
        return path

    def check(self, order):
        return subprocess.run([sys.executable, os.path.join(SCRIPTS, "check_front_order.py"), order, self.front],
                              capture_output=True, text=True)

    def test_names_that_no_longer_reach_the_link_are_warned_about(self):
        quiet = self.check(self.order)
        self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (0, "", ""))
        stale = self.check(self.write("stale.txt", "kept_first\nrenamed_away\nkept_second\ngone_too\n"))
        self.assertEqual(stale.returncode, 0)
        self.assertIn("2 of the 4 names", stale.stderr)
        warned = [line.split()[-1] for line in stale.stderr.splitlines() if line.startswith("warning:   ")]
        self.assertEqual(warned, ["renamed_away", "gone_too"])

    def key(self):
        return optimize_front.layout_key(self.front, "/bin/true", "/bin/true", self.order)

    def test_the_key_follows_the_front_and_the_link_order(self):
        first = self.key()
        self.assertEqual(first, self.key())
        with open(self.front, "ab") as f:
            f.write(b"\0")
        changed_front = self.key()
        self.assertNotEqual(first, changed_front)
        with open(self.order, "a", encoding="ascii") as f:
            f.write("main\n")
        self.assertNotEqual(changed_front, self.key())

    def run_optimizer(self, cache):
        return subprocess.run([sys.executable, os.path.join(SCRIPTS, "optimize_front.py"), "--bolt", "/bin/false",
                               "--valgrind", "/bin/false", "--function-order", self.order, "--cache", cache,
                               self.front], capture_output=True, text=True, cwd=self.tmp,
                              env=dict(os.environ, TMPDIR=self.tmp))

    def test_a_kept_layout_replaces_the_front_and_a_failed_one_is_not_kept(self):
        cache = os.path.join(self.tmp, "cache")
        # A front the layout cannot read (profiling a real one takes seconds).
        linked = b"#!/bin/sh\nexit 0\n"
        with open(self.front, "wb") as f:
            f.write(linked)
        # The layout fails: the front stays as linked, and nothing is kept.
        failed = self.run_optimizer(cache)
        self.assertIn("keeps its link layout", failed.stderr)
        with open(self.front, "rb") as f:
            self.assertEqual(f.read(), linked)
        self.assertFalse(os.path.isdir(cache) and [n for n in os.listdir(cache) if not n.startswith(".")])
        # A layout kept for these very inputs is taken without running a tool.
        os.makedirs(cache, exist_ok=True)
        laid_out = linked + b"laid out"
        with open(os.path.join(cache, optimize_front.layout_key(self.front, "/bin/false", "/bin/false", self.order)),
                  "wb") as f:
            f.write(laid_out)
        reused = self.run_optimizer(cache)
        self.assertEqual(reused.stderr, "")
        with open(self.front, "rb") as f:
            self.assertEqual(f.read(), laid_out)
        self.assertTrue(os.access(self.front, os.X_OK))

    def test_functions_the_checks_run_that_the_order_does_not_name_are_found(self):
        symbols = subprocess.run(["nm", "--defined-only", self.front], capture_output=True, text=True,
                                 check=True).stdout
        at = {fields[2]: int(fields[0], 16) for fields in (line.split() for line in symbols.splitlines())
              if len(fields) == 3}
        # One run: main entered at its start, a call into kept_first, a
        # stretch inside kept_second (past its first byte), and an address
        # outside every function (the C library's PLT, say).
        branches = {(at["main"] + 4, at["kept_first"]): 1, (0x10, 0x20): 1}
        stretches = {(at["main"], at["main"] + 4): 1, (at["kept_second"] + 1, at["kept_second"] + 2): 1}
        counts = [(branches, stretches)]
        self.assertEqual(optimize_front.unlisted_functions(self.front, self.order, counts), ["main"])
        only_main = self.write("only-main.txt", "main\n")
        self.assertEqual(sorted(optimize_front.unlisted_functions(self.front, only_main, counts)),
                         ["kept_first", "kept_second"])
        self.assertEqual(optimize_front.unlisted_functions(self.front, self.order, [({}, {})]), [])


if __name__ == "__main__":
    unittest.main()
