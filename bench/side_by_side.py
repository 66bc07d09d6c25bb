#!/usr/bin/env python3
"""tolvar beside the base CLI alone, on the same request and the same model.

The request is the small Node notes app (tests/fixtures/notes_app). Each pair
builds it twice, each time in a fresh committed project and against a fresh
stand-in model on loopback that answers at once (tests/real_bases/stub_model.py
with its competent model): once by `tolvar run --backend BASE --mode auto`,
once by the base CLI alone (`codex exec`, `claude -p`) given the request as
its prompt. The two alternate in order from pair to pair, so both see the same
machine load. Per build it reports:

- wall: start to the end of the command and of every process it left behind;
- model busy: the time the stand-in model was answering at least one request
  (the union of its requests' spans); own wall = wall - model busy, the time
  that was not the model's;
- CPU of every process, by kind (tolvar, the base CLI, npm, node, git, other),
  sampled from /proc every few milliseconds; the total comes from the kernel's
  own account of every process reaped below the bench, and what the samples
  did not attribute (processes shorter than a sample) is "unsampled";
- prompt bytes: the bytes of every request body the model received;
- a tolvar build counts only when it delivered with every check run: the gate
  report, verify.jsonl, the runtime proof, the review ledger and the proof
  pack present;
- launches: processes of each kind seen (the base CLI counted once per launch,
  not per helper process it starts itself; git calls shorter than a sample are
  missed, so its figure is a floor).

The targets: tolvar's own wall at most 6x the base-alone build's wall, its
prompt bytes at most 2.5x.

The CLIs come from PATH, or from the npm prefix in CLI_PREFIX (e.g. after
`npm install --prefix /tmp/clis --no-audit --no-fund @anthropic-ai/claude-code
@openai/codex`); a base whose CLI is missing is skipped with a line saying so.
Each side keeps one home for all its builds, as one user does; tolvar's has
run it once before the first (the shipped corpus staged and indexed by an
untimed offline run). Everything runs under throw-away homes in a folder made
beside the program;
nothing of the user's configuration or login is read (Codex is logged in there
with a stand-in key, as its user would be).

Usage: bench/side_by_side.py [path to tolvar] [pairs (3)] [bases: codex,claude-code]
KEEP_BUILDS=DIR keeps each build's project, output and the model's request log there.
PLANNER=team: tolvar's build gets the team's six-step plan, each step's turn
writing only its own files (tests/fixtures/notes_app/model.py).
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STUB_DIR = os.path.join(REPO, "tests", "real_bases")
REQUIREMENT = "Build a small notes API in Node with GET and POST /api/notes and tests"
KINDS = ("tolvar", "base CLI", "npm", "node", "git", "other")
SAMPLE_SECS = 0.005
# What a build may leave running (a detached git gc, an app still stopping):
# how long the bench waits for it before ending it.
LINGER_SECS = 30


# --- the stand-in model, with the span and size of every request -------------

def serve_stub(argv):
    """Runs stub_model.py's server with each model request's span and body
    size appended to the file after --times."""
    times = argv[argv.index("--times") + 1]
    rest = argv[:argv.index("--times")] + argv[argv.index("--times") + 2:]
    sys.dont_write_bytecode = True
    sys.path.insert(0, STUB_DIR)
    import stub_model  # noqa: E402

    answer = stub_model.Handler.do_POST

    def timed(self):
        start = time.monotonic()
        with stub_model.LOCK, open(times + ".starts", "a", encoding="utf-8") as out:
            out.write(f"{start}\n")
        try:
            answer(self)
        finally:
            size = int(self.headers.get("content-length") or 0)
            with stub_model.LOCK, open(times, "a", encoding="utf-8") as out:
                out.write(json.dumps({"start": start, "end": time.monotonic(), "bytes": size,
                                      "path": self.path}) + "\n")

    stub_model.Handler.do_POST = timed
    sys.argv = ["stub_model.py"] + rest
    return stub_model.main()


class Stub:
    def __init__(self, work, project, planner="one"):
        self.times = os.path.join(work, "stub-times.jsonl")
        self.log = os.path.join(work, "stub.jsonl")
        self.process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--serve-stub", "--log", self.log, "--times", self.times,
             "--model", "good", "--project", project, "--planner", planner], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on "):
            raise RuntimeError("the stand-in model did not start")
        self.url = line.split()[-1]

    def stop(self):
        self.process.terminate()
        self.process.wait()

    def requests_started(self):
        """When each model request came in (its answer may be under way)."""
        try:
            with open(self.times + ".starts", encoding="utf-8") as rows:
                return [float(row) for row in rows if row.strip()]
        except OSError:
            return []

    def requests(self):
        if not os.path.exists(self.times):
            return []
        with open(self.times, encoding="utf-8") as rows:
            return [json.loads(row) for row in rows if row.strip()]


def busy_seconds(spans, start, end):
    """The union of the requests' spans inside [start, end]."""
    total, reach = 0.0, start
    for s, e in sorted((max(r["start"], start), min(r["end"], end)) for r in spans):
        if e <= reach:
            continue
        total += e - max(s, reach)
        reach = e
    return total


# --- every process below the bench, sampled ----------------------------------

def set_subreaper():
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def children_of(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    found += [int(c) for c in f.read().split()]
            except OSError:
                pass
    except OSError:
        pass
    return found


def read_stat(pid):
    """(parent, start ticks, CPU ticks) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[19]), int(fields[11]) + int(fields[12])


def kind_of(pid, cli_dirs):
    try:
        exe = os.readlink(f"/proc/{pid}/exe")
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return None
    name = os.path.basename(exe)
    if name.startswith("tolvar"):
        return "tolvar"
    if any(d in exe or d in cmdline for d in cli_dirs) or comm in ("codex", "claude") or name in ("codex", "claude"):
        return "base CLI"
    if comm.startswith("npm") or "npm-cli.js" in cmdline or "/npm " in cmdline or cmdline.startswith("npm "):
        return "npm"
    if name.startswith("node"):
        return "node"
    if name == "git" or name.startswith("git-"):
        return "git"
    return "other"


class Sampler:
    def __init__(self, cli_dirs, exclude):
        self.cli_dirs = cli_dirs
        self.exclude = exclude
        self.seen = {}  # (pid, start ticks) -> [kind, CPU ticks, parent key]

    def sample(self):
        stack = [p for p in children_of(os.getpid()) if p not in self.exclude]
        while stack:
            pid = stack.pop()
            stat = read_stat(pid)
            if stat is None:
                continue
            parent, started, ticks = stat
            key = (pid, started)
            entry = self.seen.get(key)
            kind = kind_of(pid, self.cli_dirs)
            if entry is None:
                parent_stat = read_stat(parent)
                entry = self.seen[key] = [kind or "other", ticks,
                                          (parent, parent_stat[1]) if parent_stat else None]
            if kind:
                entry[0] = kind
            entry[1] = max(entry[1], ticks)
            stack += children_of(pid)

    def cpu(self):
        hz = os.sysconf("SC_CLK_TCK")
        out = dict.fromkeys(KINDS, 0.0)
        for kind, ticks, _ in self.seen.values():
            out[kind] += ticks / hz
        return out

    def launches(self):
        """Processes per kind; for the base CLI, only those not started by the base CLI itself."""
        out = dict.fromkeys(KINDS, 0)
        for kind, _, parent in self.seen.values():
            if kind == "base CLI" and parent in self.seen and self.seen[parent][0] == "base CLI":
                continue
            out[kind] += 1
        return out


def reap_all(top):
    """Reaps whatever has ended below the bench; returns the top process's status once it is reaped."""
    status = None
    while True:
        try:
            pid, code = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return status
        if pid == 0:
            return status
        if pid == top:
            status = os.waitstatus_to_exitcode(code)


def measured(argv, env, cwd, cli_dirs, log, exclude):
    """Runs argv to its end and the end of everything it left behind
    (processes in `exclude`, the stand-in model, are not its)."""
    sampler = Sampler(cli_dirs, exclude)
    below = lambda: [p for p in children_of(os.getpid()) if p not in exclude]
    before = os.times()
    start = time.monotonic()
    with open(log, "wb") as out:
        child = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                 start_new_session=True)
    status, ended = None, None
    while True:
        sampler.sample()
        got = reap_all(child.pid)
        if got is not None:
            status, ended = got, time.monotonic()
            child.returncode = got
        if status is not None and not below():
            break
        if ended is not None and time.monotonic() - ended > LINGER_SECS:
            for pid in below():
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        time.sleep(SAMPLE_SECS)
    end = time.monotonic()
    after = os.times()
    total_cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return {"status": status, "start": start, "end": end, "wall": end - start, "cpu_total": total_cpu,
            "cpu": sampler.cpu(), "launches": sampler.launches()}


# --- one build ---------------------------------------------------------------

def new_project(path, env):
    os.makedirs(path)
    for args in (["init", "-q", "-b", "main"], ["commit", "-q", "--allow-empty", "-m", "start"]):
        subprocess.run(["git", "-C", path] + args, env=env, check=True)


def base_env(home, cli_path):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TOLVAR_", "ANTHROPIC_", "OPENAI_", "CODEX_"))}
    env.update({
        "HOME": home, "XDG_CONFIG_HOME": f"{home}/.config", "XDG_DATA_HOME": f"{home}/.local/share",
        "XDG_CACHE_HOME": f"{home}/.cache", "XDG_STATE_HOME": f"{home}/.local/state",
        "CODEX_HOME": f"{home}/.codex", "TMPDIR": f"{home}/tmp", "NO_COLOR": "1", "LC_ALL": "C.UTF-8",
        "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1", "DISABLE_AUTOUPDATER": "1",
        "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@example.com", "GIT_COMMITTER_NAME": "t",
        "GIT_COMMITTER_EMAIL": "t@example.com", "GIT_CONFIG_NOSYSTEM": "1", "GIT_TERMINAL_PROMPT": "0",
        "GIT_CEILING_DIRECTORIES": os.path.dirname(home), "npm_config_offline": "true",
        "npm_config_cache": f"{home}/.npm", "npm_config_update_notifier": "false",
        "PATH": cli_path + ":" + os.environ.get("PATH", ""),
    })
    for sub in (".config", ".codex", "tmp"):
        os.makedirs(f"{home}/{sub}", exist_ok=True)
    return env


def point_at(env, stub):
    env["ANTHROPIC_BASE_URL"] = stub.url
    env["ANTHROPIC_API_KEY"] = "sk-stub"
    with open(os.path.join(env["CODEX_HOME"], "config.toml"), "w") as f:
        f.write('model_provider = "stub"\nmodel = "gpt-5"\n[model_providers.stub]\nname = "stub"\n'
                f'base_url = "{stub.url}/v1"\nwire_api = "responses"\nrequest_max_retries = 0\n'
                'stream_max_retries = 0\n')


def warm_home(tolvar, home, scratch, cli_path):
    """Runs tolvar once offline in `home`: the shipped corpus staged and
    indexed, as on the machine of anyone who has used it before."""
    env = base_env(home, cli_path)
    project = os.path.join(scratch, "warm-project")
    new_project(project, env)
    subprocess.run([tolvar, "run", REQUIREMENT, "--mode", "auto", "--project-root", project], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(project, ignore_errors=True)


def build(tolvar, base, who, work, cli_dirs, cli_path, home):
    project = os.path.join(work, "notes")
    env = base_env(home, cli_path)
    new_project(project, env)
    # The base alone is given the request as it stands: its model builds it in one go.
    stub = Stub(work, project, os.environ.get("PLANNER", "one") if who == "tolvar" else "one")
    try:
        point_at(env, stub)
        if base == "codex":
            # Logged in, as its user is: the CLI keeps the key and asks nothing.
            subprocess.run(["codex", "login", "--with-api-key"], input=b"sk-stub", env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if who == "tolvar":
            argv = [tolvar, "run", REQUIREMENT, "--backend", base, "--slug", "notes", "--project-root", project,
                    "--mode", "auto"]
        elif base == "codex":
            argv = ["codex", "exec", "--sandbox", "workspace-write", "--skip-git-repo-check", "-C", project,
                    REQUIREMENT]
        else:
            argv = ["claude", "-p", REQUIREMENT, "--permission-mode", "acceptEdits"]
        run = measured(argv, env, project, cli_dirs, os.path.join(work, "out.log"), {stub.process.pid})
    finally:
        stub.stop()
    requests = stub.requests()
    run["busy"] = busy_seconds(requests, run["start"], run["end"])
    run["own"] = run["wall"] - run["busy"]
    run["prompt_bytes"] = sum(r["bytes"] for r in requests)
    run["requests"] = len(requests)
    if who == "tolvar":
        # A faster build counts only with every check still run: the gate
        # report, the build and test log, the runtime proof, the review
        # ledger and the proof pack are all there.
        release = os.path.join(project, "release")
        checks = [os.path.join(project, "output", "notes-quality-gate.json"),
                  os.path.join(project, ".tolvar", "audit", "verify.jsonl"),
                  os.path.join(project, ".tolvar", "audit", "runtime-proof.json"),
                  os.path.join(project, ".tolvar", "team-ledger.jsonl")]
        run["missing"] = [os.path.relpath(c, project) for c in checks if not os.path.isfile(c)]
        run["delivered"] = run["status"] == 0 and not run["missing"] and os.path.isdir(release) and any(
            n.startswith("proof-pack-") for n in os.listdir(release))
    else:
        run["delivered"] = run["status"] == 0 and os.path.exists(os.path.join(project, "server.js"))
    if not run["delivered"]:
        with open(os.path.join(work, "out.log"), "rb") as f:
            run["tail"] = f.read()[-1500:].decode("utf-8", "replace")
        if run.get("missing"):
            run["tail"] += "\nmissing: " + ", ".join(run["missing"])
    return run


# --- the report --------------------------------------------------------------

def median(runs, key):
    return statistics.median(r[key] for r in runs)


def report(base, runs):
    t, b = runs["tolvar"], runs["alone"]
    print(f"\n== {base}: {len(t)} pairs, medians")
    print(f"{'':24}{'tolvar':>12}{'base alone':>12}{'ratio':>9}")
    rows = [("wall (s)", "wall"), ("model busy (s)", "busy"), ("own wall (s)", "own"),
            ("CPU, all (s)", "cpu_total"), ("prompt bytes", "prompt_bytes"), ("model requests", "requests")]
    for label, key in rows:
        tv, bv = median(t, key), median(b, key)
        ratio = f"{tv / bv:.2f}x" if bv else "-"
        fmt = "{:>12.2f}" if isinstance(tv, float) and key != "prompt_bytes" else "{:>12.0f}"
        print(f"{label:24}" + fmt.format(tv) + fmt.format(bv) + f"{ratio:>9}")
    for kind in KINDS:
        tv = statistics.median(r["cpu"][kind] for r in t)
        bv = statistics.median(r["cpu"][kind] for r in b)
        print(f"{'  CPU ' + kind + ' (s)':24}{tv:>12.2f}{bv:>12.2f}")
    for run_set in (t, b):
        for r in run_set:
            r["unsampled"] = max(0.0, r["cpu_total"] - sum(r["cpu"].values()))
    print(f"{'  CPU unsampled (s)':24}{median(t, 'unsampled'):>12.2f}{median(b, 'unsampled'):>12.2f}")
    for kind in KINDS:
        tv = statistics.median(r["launches"][kind] for r in t)
        bv = statistics.median(r["launches"][kind] for r in b)
        print(f"{'  launches, ' + kind:24}{tv:>12.0f}{bv:>12.0f}")
    own_ratio = median(t, "own") / median(b, "wall")
    bytes_ratio = median(t, "prompt_bytes") / max(1, median(b, "prompt_bytes"))
    print(f"tolvar's own wall / base-alone wall: {own_ratio:.2f}x (target 6x); "
          f"prompt bytes: {bytes_ratio:.2f}x (target 2.5x)")
    return own_ratio <= 6 and bytes_ratio <= 2.5


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--serve-stub":
        return serve_stub(sys.argv[2:])
    tolvar = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build/release/src/app/tolvar"))
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    bases = (sys.argv[3] if len(sys.argv) > 3 else "codex,claude-code").split(",")
    if not os.access(tolvar, os.X_OK):
        sys.exit(f"no tolvar binary at {tolvar} (pass its path as the first argument)")
    if not (shutil.which("node") and shutil.which("npm")):
        print("skip: node and npm are needed")
        return 0
    prefix = os.environ.get("CLI_PREFIX", "")
    cli_bin = os.path.join(prefix, "node_modules", ".bin") if prefix else ""
    cli_path = cli_bin if cli_bin else ""
    cli_dirs = [os.path.realpath(os.path.join(prefix, "node_modules"))] if prefix else []
    keep = os.environ.get("KEEP_BUILDS", "")
    set_subreaper()
    # Beside the program, outside the system temporary folder, where Codex
    # refuses to keep its helper files.
    scratch = tempfile.mkdtemp(prefix="side-by-side.", dir=os.path.dirname(tolvar))
    met = True
    try:
        # One home per side for every build, as one user's: tolvar's has run
        # it once before.
        homes = {who: os.path.join(scratch, f"home-{who}") for who in ("tolvar", "alone")}
        warm_home(tolvar, homes["tolvar"], scratch, cli_path)
        for base in bases:
            cli = "claude" if base == "claude-code" else base
            found = shutil.which(cli, path=cli_path + ":" + os.environ.get("PATH", ""))
            if not found:
                print(f"\n== {base}: skipped: {cli} is neither on PATH nor under CLI_PREFIX")
                continue
            if not prefix:
                cli_dirs.append(os.path.dirname(os.path.dirname(os.path.realpath(found))))
            runs = {"tolvar": [], "alone": []}
            for pair in range(pairs):
                order = ("tolvar", "alone") if pair % 2 == 0 else ("alone", "tolvar")
                for who in order:
                    work = tempfile.mkdtemp(prefix=f"{base}-{who}-", dir=scratch)
                    run = build(tolvar, base, who, work, cli_dirs, cli_path, homes[who])
                    if not run["delivered"]:
                        print(f"{base} {who}: the build did not deliver (status {run['status']}):\n{run['tail']}")
                        return 1
                    runs[who].append(run)
                    if keep:
                        shutil.copytree(work, os.path.join(keep, f"{base}-{who}-{pair + 1}"), ignore=shutil.ignore_patterns(
                            "node_modules", "home"), symlinks=True)
                    shutil.rmtree(work, ignore_errors=True)
                    print(f"{base} {who} #{pair + 1}: wall {run['wall']:.2f} s, own {run['own']:.2f} s, "
                          f"CPU {run['cpu_total']:.2f} s, {run['prompt_bytes']} prompt bytes", flush=True)
            met = report(base, runs) and met
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
