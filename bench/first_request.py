#!/usr/bin/env python3
"""How soon a director build on a real base asks the model its first
question, in a repository that already holds many files: `tolvar run
--backend BASE --mode auto` in a committed project of FILES source files of
several languages (and MODULES more under node_modules, ignored by git, as an
installed project has them), against the stand-in model of
bench/side_by_side.py. The figure is the time from the start to the model's
first request; the build is ended there (what comes after is
bench/side_by_side.py's). Each run starts from the same committed tree, its
`.tolvar` removed. The target: within 5 s of the start at 30,000 files and
20,000 in node_modules.

With TOLVAR_BASELINE set to another build of the program, the two run
alternately on the same tree (each with a home of its own), so that the
machine's load weighs on both alike, and the medians are printed side by
side with their ratio.

Every run starts on the project's own branch, as a user's first run does:
the run branch a build made is deleted before the next (a run that starts
on it skips the branch step's look for changes). With COLD=1 every run also
gets a fresh home (nothing staged, indexed or set up by an earlier run);
otherwise each program keeps one home, and only its first run is cold.

Usage: CLI_PREFIX=<npm prefix of the CLIs> [TOLVAR_BASELINE=<baseline tolvar>] bench/first_request.py
       [path to tolvar] [runs (3)] [sizes FILES:MODULES,… (1000:0,30000:20000)] [base (codex)]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import side_by_side as sbs  # noqa: E402
from first_checkpoint import LANGUAGES  # noqa: E402

# A build that never asks is over after this long.
GIVE_UP_SECS = 120


def make_tree(project, files, modules, env):
    os.makedirs(project)
    for i in range(files):
        ext, body = LANGUAGES[i % len(LANGUAGES)]
        folder = os.path.join(project, "src", f"m{i % 97}", f"d{i % 13}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{i}.{ext}"), "w") as out:
            out.write(body.format(i=i) * (1 + i % 7))
    for i in range(modules):
        folder = os.path.join(project, "node_modules", f"pkg{i % 211}", "lib")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"m{i}.js"), "w") as out:
            out.write(f"module.exports = {i};\n")
    with open(os.path.join(project, ".gitignore"), "w") as out:
        out.write("node_modules/\n")
    for args in (["init", "-q", "-b", "main"], ["add", "-A"], ["-c", "gc.auto=0", "commit", "-q", "-m", "start"],
                 ["gc", "-q"]):
        subprocess.run(["git", "-C", project] + args, env=env, check=True, stdout=subprocess.DEVNULL)


def reset(project, env):
    shutil.rmtree(os.path.join(project, ".tolvar"), ignore_errors=True)
    for args in (["checkout", "-q", "-f", "main"], ["reset", "-q", "--hard"], ["clean", "-q", "-f", "-d"]):
        subprocess.run(["git", "-C", project] + args, env=env, check=True, stdout=subprocess.DEVNULL)
    made = subprocess.run(["git", "-C", project, "for-each-ref", "--format=%(refname:short)", "refs/heads/tolvar/"],
                          env=env, check=True, capture_output=True, text=True).stdout.split()
    for branch in made:
        subprocess.run(["git", "-C", project, "branch", "-q", "-D", branch], env=env, check=True)


def new_home(work, who, run, cli_path, base, project):
    """A home for one program: its own for every run when COLD is set."""
    name = f"home-{who}-{run}" if os.environ.get("COLD") else f"home-{who}"
    home = os.path.join(work, name)
    fresh = not os.path.exists(home)
    env = sbs.base_env(home, cli_path)
    if fresh and base == "codex":
        stub = sbs.Stub(work, project)
        sbs.point_at(env, stub)
        stub.stop()
        subprocess.run(["codex", "login", "--with-api-key"], input=b"sk-stub", env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return env


def first_request(tolvar, base, work, project, env):
    """Seconds from the start to the model's first request, or None."""
    stub = sbs.Stub(work, project)
    try:
        sbs.point_at(env, stub)
        argv = [tolvar, "run", sbs.REQUIREMENT, "--backend", base, "--slug", "notes", "--project-root", project,
                "--mode", "auto"]
        start = time.monotonic()
        with open(os.path.join(work, "out.log"), "wb") as out:
            child = subprocess.Popen(argv, env=env, cwd=project, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                     start_new_session=True)
        seen = None
        while seen is None and child.poll() is None and time.monotonic() - start < GIVE_UP_SECS:
            requests = stub.requests_started()
            if requests:
                seen = min(requests) - start
            else:
                time.sleep(0.02)
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        child.wait()
    finally:
        stub.stop()
    return seen


def main():
    tolvar = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(sbs.REPO, "build/release/src/app/tolvar"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    sizes = [tuple(int(n) for n in size.split(":")) for size in
             (sys.argv[3] if len(sys.argv) > 3 else "1000:0,30000:20000").split(",")]
    base = sys.argv[4] if len(sys.argv) > 4 else "codex"
    programs = {"candidate": tolvar}
    if os.environ.get("TOLVAR_BASELINE"):
        programs["baseline"] = os.path.abspath(os.environ["TOLVAR_BASELINE"])
    prefix = os.environ.get("CLI_PREFIX", "")
    cli_path = os.path.join(prefix, "node_modules", ".bin") if prefix else ""
    cli = "claude" if base == "claude-code" else base
    if not shutil.which(cli, path=cli_path + ":" + os.environ.get("PATH", "")):
        print(f"skip: {cli} is neither on PATH nor under CLI_PREFIX")
        return 0
    scratch = tempfile.mkdtemp(prefix="first-request.", dir=os.path.dirname(tolvar))
    try:
        for files, modules in sizes:
            work = os.path.join(scratch, f"tree-{files}-{modules}")
            os.makedirs(work)
            project = os.path.join(work, "project")
            make_tree(project, files, modules, sbs.base_env(os.path.join(work, "home-tree"), cli_path))
            figures = {who: [] for who in programs}
            for run in range(runs):
                # Alternating which goes first, so neither always follows the other.
                order = list(programs) if run % 2 == 0 else list(reversed(programs))
                for who in order:
                    env = new_home(work, who, run, cli_path, base, project)
                    reset(project, env)
                    for name in ("stub-times.jsonl", "stub-times.jsonl.starts", "stub.jsonl"):
                        if os.path.exists(os.path.join(work, name)):
                            os.remove(os.path.join(work, name))
                    figures[who].append(first_request(programs[who], base, work, project, env))
            medians = {}
            for who in programs:
                shown = " ".join("never" if f is None else f"{f:.2f}" for f in figures[who])
                done = [f for f in figures[who] if f is not None]
                medians[who] = statistics.median(done) if done and len(done) == len(figures[who]) else None
                median = f"{medians[who]:.2f} s" if medians[who] is not None else "a run never asked"
                print(f"{base} ({who}{', cold' if os.environ.get('COLD') else ''}), {files} files + {modules} in node_modules: first request after {median} "
                      f"(runs: {shown})")
            if len(programs) == 2 and None not in medians.values() and medians["baseline"] > 0:
                print(f"  candidate/baseline: {medians['candidate'] / medians['baseline']:.2f}")
            shutil.rmtree(work, ignore_errors=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
