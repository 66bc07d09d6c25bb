#!/usr/bin/env python3
"""The offline `tolvar run --mode auto` in a project that already holds a
committed repository of 1,000, 10,000 and 50,000 source files, the run's
first checkpoint among its work, against a baseline build of the program run
beside it: paired and alternating, each run in the same project reset to its
commit (and its `.tolvar` removed) beforehand, outside the timed part. Prints
the medians of wall and CPU time (the run and every process it waited for)
per size, with the candidate/baseline ratios. The baseline's time grows with
the tree; the candidate's should stay near flat.

Usage: TOLVAR_BASELINE=<baseline tolvar> bench/first_checkpoint.py [path to tolvar] [runs] [sizes]
sizes: comma-separated file counts (default 1000,10000,50000).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LANGUAGES = [
    ("js", "export function f{i}(x) {{\n  return x + {i};\n}}\n"),
    ("py", "def f{i}(x):\n    return x + {i}\n"),
    ("go", "package p\n\nfunc F{i}(x int) int {{ return x + {i} }}\n"),
    ("rs", "pub fn f{i}(x: u64) -> u64 {{ x + {i} }}\n"),
    ("c", "int f{i}(int x) {{ return x + {i}; }}\n"),
]


def git(project, *args):
    subprocess.run(["git", "-C", project, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_project(root, files):
    os.makedirs(root)
    for i in range(files):
        ext, body = LANGUAGES[i % len(LANGUAGES)]
        folder = os.path.join(root, "src", f"m{i % 97}", f"d{i % 13}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{i}.{ext}"), "w") as out:
            out.write(body.format(i=i) * (1 + i % 7))
    git(root, "init", "-q", "-b", "main")
    git(root, "add", "-A")
    git(root, "-c", "gc.auto=0", "-c", "user.email=bench@example.test", "-c", "user.name=bench", "commit", "-q", "-m", "start")
    git(root, "gc", "-q")


def reset(project):
    shutil.rmtree(os.path.join(project, ".tolvar"), ignore_errors=True)
    git(project, "reset", "-q", "--hard")
    git(project, "clean", "-q", "-f", "-d", "-x")


def timed_run(program, home, project):
    argv = [program, "run", "a todo list app", "--mode", "auto", "--project-root", project]
    env = dict(os.environ, HOME=home)
    with open(os.devnull, "rb") as stdin, open(os.devnull, "wb") as null:
        actions = [(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0), (os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                   (os.POSIX_SPAWN_DUP2, null.fileno(), 2)]
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{program} run failed in {project} (status {status})")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    cand = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release/src/app/tolvar")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    sizes = [int(n) for n in (sys.argv[3] if len(sys.argv) > 3 else "1000,10000,50000").split(",")]
    base = os.environ.get("TOLVAR_BASELINE", "")
    if not base:
        print("skip: no baseline; set TOLVAR_BASELINE to another build of the program to time this one against")
        return
    base = os.path.abspath(base)
    for program in (base, cand):
        if not os.access(program, os.X_OK):
            sys.exit(f"no tolvar binary at {program}")
    tmp = tempfile.mkdtemp()
    try:
        os.environ.update(NO_COLOR="1", LC_ALL="C.UTF-8", GIT_CONFIG_NOSYSTEM="1", GIT_TERMINAL_PROMPT="0",
                          GIT_CONFIG_GLOBAL=os.path.join(tmp, "gitconfig"), GIT_CEILING_DIRECTORIES=tmp)
        for name in ("TOLVAR_LOG", "TOLVAR_KNOWLEDGE_DIR", "TOLVAR_RUN_BUDGET_SECS"):
            os.environ.pop(name, None)
        open(os.environ["GIT_CONFIG_GLOBAL"], "w").close()
        homes = {}
        for which in ("base", "cand"):
            homes[which] = os.path.join(tmp, which + "-home")
            os.makedirs(homes[which])
        programs = {"base": base, "cand": cand}
        for files in sizes:
            project = os.path.join(tmp, f"project-{files}")
            make_project(project, files)
            # One untimed run each first: the install's corpus staged and indexed.
            figures = {"base": [], "cand": []}
            for index in range(runs + 1):
                for which in (("base", "cand") if index % 2 == 0 else ("cand", "base")):
                    reset(project)
                    figure = timed_run(programs[which], homes[which], project)
                    if index > 0:
                        figures[which].append(figure)
            wall = {w: statistics.median(f[0] for f in figures[w]) for w in figures}
            cpu = {w: statistics.median(f[1] for f in figures[w]) for w in figures}
            print(f"{files} files: baseline wall {wall['base'] * 1e3:.0f} ms cpu {cpu['base'] * 1e3:.0f} ms; "
                  f"candidate wall {wall['cand'] * 1e3:.0f} ms cpu {cpu['cand'] * 1e3:.0f} ms; "
                  f"ratio wall {wall['cand'] / wall['base']:.2f}x cpu {cpu['cand'] / cpu['base']:.2f}x")
            shutil.rmtree(project, ignore_errors=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
