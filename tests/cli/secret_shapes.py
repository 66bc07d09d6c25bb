#!/usr/bin/env python3
"""Every secret shape of tests/fixtures/governance/secret_shapes.json written
into every file type it names, judged by the built program as a base and a
CI job reach it: `tolvar hook pre-write` on each file as a proposed write,
and one `tolvar ci` over a repository holding them all. Every secret cell
must be found by both, and no clean value by either. Prints the figures
(found / cells) for each side.

Usage: secret_shapes.py <path to tolvar>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "governance", "secret_shapes.json")
DENY = b'{"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny"'


def line_for(template, key, value):
    upper = re.sub(r"[^A-Za-z0-9]", "_", key).upper()
    return template.replace("{KEY}", upper).replace("{key}", key).replace("{value}", value) + "\n"


def cells(table, rows, tag):
    out = []
    for i, row in enumerate(rows):
        for kind, t in table["types"].items():
            folder, name = os.path.split(t["file"])
            # One folder per cell keeps each file's own name (`.env`, `.npmrc`).
            path = os.path.join(f"{tag}{i:02d}-{kind}", folder, name)
            out.append((row["shape"], kind, path, line_for(t["line"], row["key"], row["value"]), t.get("sensitive", False)))
    return out


def main():
    binary = os.path.abspath(sys.argv[1])
    with open(TABLE, encoding="utf-8") as f:
        table = json.load(f)
    base = os.path.realpath(tempfile.mkdtemp(prefix="tolvar-shapes-"))
    failures = []
    try:
        home = os.path.join(base, "home")
        os.makedirs(home)
        repo = os.path.join(base, "repo")
        os.makedirs(os.path.join(repo, ".tolvar"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "NO_COLOR": "1",
               "TOLVAR_GOVERN_ROOT": repo}
        secret_cells = cells(table, table["secrets"], "s")
        clean_cells = cells(table, table["clean"], "c")
        hook_found = set()
        for shape, kind, path, text, _ in secret_cells + clean_cells:
            payload = json.dumps({"tool_name": "Write", "tool_input": {"file_path": os.path.join(repo, path),
                                                                       "content": text}})
            proc = subprocess.run([binary, "hook", "pre-write"], input=payload.encode(), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=repo, env=env, timeout=120)
            if proc.stdout.startswith(DENY):
                hook_found.add(path)

        for shape, kind, path, text, _ in secret_cells + clean_cells:
            full = os.path.join(repo, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", repo], check=True, env=env)
        proc = subprocess.run([binary, "ci", "--report-only"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=repo, env=env, timeout=900)
        report = proc.stdout.decode("utf-8", "replace")
        ci_found = {path for _, _, path, _, _ in secret_cells + clean_cells
                    if re.search(r"^BLOCK\s+QK-SEC-00[13]\s+" + re.escape(path) + r"\s", report, re.M)}
        for shape, kind, path, _, _ in secret_cells:
            for side, found in (("hook", hook_found), ("ci", ci_found)):
                if path not in found:
                    failures.append(f"{side} missed {shape} in {kind}")
        for shape, kind, path, _, sensitive in clean_cells:
            for side, found in (("hook", hook_found), ("ci", ci_found)):
                if sensitive:
                    continue
                if path in found:
                    failures.append(f"{side} flagged clean {shape} in {kind}")
        n = len(secret_cells)
        judged_clean = {c[2] for c in clean_cells if not c[4]}
        print(f"secret_shapes: {len(table['secrets'])} shapes x {len(table['types'])} file types = {n} cells; "
              f"hook found {len(hook_found & {c[2] for c in secret_cells})}/{n}, "
              f"ci found {len(ci_found & {c[2] for c in secret_cells})}/{n}; "
              f"clean cells flagged: hook {len(hook_found & judged_clean)}, ci {len(ci_found & judged_clean)} "
              f"of {len(judged_clean)} (types refused whole left out)")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
