#!/usr/bin/env python3
"""Where the seconds of one tolvar build go: the build of bench/side_by_side.py
(the Node notes app, a fresh committed project, the stand-in model answering
at once, a home warmed by one offline run) traced with `strace -f -ttt -e
trace=execve,exit_group`, laid beside the model's requests on one clock.

strace stops every traced process at each of its system calls, so the
offsets show the order and the lifetimes are stretched (tolvar's own steps
most). It runs without `--seccomp-bpf`: under that filter a process the
tracer loses hold of (tolvar stops a tree with SIGSTOP before it ends it)
has each later traced call fail with ENOSYS, and the build breaks.

It prints every program started (offset from the start, how long it lived,
its kind, its command line), the model's requests among them, and per kind
the programs started and the seconds they lived; children of children count
in their own kind. A process is named by its last execve.

Usage: CLI_PREFIX=<npm prefix of the CLIs> bench/timeline.py [path to tolvar] [base (codex)]
       [shortest lifetime shown, in seconds (0.05)]
KEEP_BUILDS=DIR keeps the project, the trace and the model's request log there.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import side_by_side as sbs  # noqa: E402

LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(.*)$")
EXECVE = re.compile(r'^execve\("([^"]*)", \[(.*?)\](?:, 0x[0-9a-f]+ /\* \d+ vars \*/)?\) = 0')
EXITED = re.compile(r"^(?:exit_group\(|\+\+\+ (?:exited|killed))")


def kind_of(path, argv):
    name = os.path.basename(path)
    text = " ".join(argv)
    if name.startswith("tolvar"):
        return "tolvar"
    if "codex" in text.split(" ")[0] or "/codex" in text or "claude" in name or "/claude" in text:
        return "base CLI"
    if "npm-cli.js" in text or name == "npm" or text.startswith("npm "):
        return "npm"
    if name.startswith("node"):
        return "node"
    if name == "git" or name.startswith("git-"):
        return "git"
    return name


def parse(trace):
    procs = {}
    with open(trace, encoding="utf-8", errors="replace") as f:
        for raw in f:
            m = LINE.match(raw)
            if not m:
                continue
            pid, at, rest = int(m.group(1)), float(m.group(2)), m.group(3)
            e = EXECVE.match(rest)
            if e:
                argv = re.findall(r'"((?:[^"\\]|\\.)*)"', e.group(2))
                procs[pid] = {"start": procs.get(pid, {}).get("start", at), "path": e.group(1), "argv": argv,
                              "end": None}
            elif EXITED.match(rest) and pid in procs and procs[pid]["end"] is None:
                procs[pid]["end"] = at
    return procs


def main():
    tolvar = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(sbs.REPO, "build/release/src/app/tolvar"))
    base = sys.argv[2] if len(sys.argv) > 2 else "codex"
    shortest = float(sys.argv[3]) if len(sys.argv) > 3 else 0.05
    if not shutil.which("strace"):
        print("skip: strace is needed")
        return 0
    prefix = os.environ.get("CLI_PREFIX")
    cli_path = os.path.join(prefix, "node_modules", ".bin") if prefix else ""
    work = tempfile.mkdtemp(prefix="tolvar-timeline-", dir=os.path.dirname(tolvar))
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        sbs.warm_home(tolvar, home, work, cli_path)
        env = sbs.base_env(home, cli_path)
        project = os.path.join(work, "notes")
        sbs.new_project(project, env)
        stub = sbs.Stub(work, project, os.environ.get("PLANNER", "one"))
        trace = os.path.join(work, "trace.txt")
        try:
            sbs.point_at(env, stub)
            if base == "codex":
                subprocess.run(["codex", "login", "--with-api-key"], input=b"sk-stub", env=env, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            argv = ["strace", "-f", "-ttt", "-qq", "-s", "200", "-e", "trace=execve,exit_group", "-o", trace, tolvar,
                    "run", sbs.REQUIREMENT, "--backend", base, "--slug", "notes", "--project-root", project,
                    "--mode", "auto"]
            wall0, mono0 = time.time(), time.monotonic()
            with open(os.path.join(work, "out.log"), "wb") as out:
                status = subprocess.run(argv, env=env, cwd=project, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=out).returncode
        finally:
            stub.stop()
        to_wall = wall0 - mono0
        requests = [(r["start"] + to_wall, r["end"] + to_wall, r["bytes"]) for r in stub.requests()]
        procs = parse(trace)
        if not procs:
            print("no process in the trace")
            return 1
        start = min(p["start"] for p in procs.values())
        end = max((p["end"] or p["start"]) for p in procs.values())
        rows = []
        for pid, p in procs.items():
            lived = (p["end"] or end) - p["start"]
            rows.append((p["start"] - start, lived, kind_of(p["path"], p["argv"]), " ".join(p["argv"])[:110]))
        for s, e, size in requests:
            rows.append((s - start, e - s, "MODEL", f"request of {size} bytes"))
        rows.sort()
        print(f"build exit {status}, {end - start:.2f} s traced, {len(procs)} programs, {len(requests)} requests")
        for offset, lived, kind, text in rows:
            if lived >= shortest or kind == "MODEL":
                print(f"{offset:8.3f} {lived:7.3f}  {kind:9} {text}")
        totals = {}
        for _, lived, kind, _ in rows:
            count, secs = totals.get(kind, (0, 0.0))
            totals[kind] = (count + 1, secs + lived)
        print("\nper kind: programs, seconds lived")
        for kind, (count, secs) in sorted(totals.items(), key=lambda kv: -kv[1][1]):
            print(f"  {kind:12} {count:5} {secs:8.2f}")
        return 0
    finally:
        keep = os.environ.get("KEEP_BUILDS")
        if keep:
            shutil.copytree(work, os.path.join(keep, os.path.basename(work)), symlinks=True, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
