"""The layer checker itself: it must fail on every include against its table
and pass a tree that keeps to it."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name("check_includes.py")

TABLE = "top          # drivers\nmid side     # one layer, two folders\nlow\n"


def run_checker(files, table=TABLE):
    """Runs the checker over a scratch `src/area` holding `files` (path -> text)."""
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        for relative, text in files.items():
            path = root / "src" / "area" / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        (root / "table.txt").write_text(table, encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECKER), str(root / "src"), "area", str(root / "table.txt")],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


def include(target):
    return f'#include "area/{target}"\n'


class CheckIncludes(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("downward includes pass",
             {"top/a.cpp": include("mid/b.hpp") + include("low/c.hpp"), "mid/b.hpp": include("low/c.hpp"),
              "low/c.hpp": "", "side/d.cpp": include("mid/b.hpp")},
             0, ["every include points down"]),
            ("an include one layer up fails",
             {"low/c.cpp": include("mid/b.hpp"), "mid/b.hpp": ""},
             1, ["area/low includes area/mid, a layer above it", "low/c.cpp:1"]),
            ("an include two layers up fails",
             {"low/c.cpp": "// note\n" + include("top/a.hpp"), "top/a.hpp": ""},
             1, ["area/low includes area/top, a layer above it", "low/c.cpp:2"]),
            ("two folders of one layer including each other fail",
             {"mid/b.cpp": include("side/d.hpp"), "side/d.cpp": include("mid/b.hpp")},
             1, ["area/mid and area/side include each other"]),
            ("a folder missing from the table fails",
             {"extra/e.cpp": include("low/c.hpp"), "low/c.hpp": ""},
             1, ["folder 'extra' has no place"]),
            ("an include of a folder missing from the table fails",
             {"top/a.cpp": include("gone/x.hpp")},
             1, ["from a folder not in the table"]),
            ("other areas and system headers are not this area's concern",
             {"low/c.cpp": '#include "other/top/a.hpp"\n#include <vector>\n'},
             0, ["every include points down"]),
        ]
        for name, files, code, needles in cases:
            with self.subTest(name):
                returncode, output = run_checker(files)
                self.assertEqual(returncode, code, output)
                for needle in needles:
                    self.assertIn(needle, output)

    def test_a_folder_listed_twice_is_refused(self):
        returncode, _ = run_checker({"low/c.hpp": ""}, table="low\nlow\n")
        self.assertNotEqual(returncode, 0)


if __name__ == "__main__":
    unittest.main()
