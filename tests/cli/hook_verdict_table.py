#!/usr/bin/env python3
"""Runs the shared verdict table (tests/fixtures/governance/verdict_table.json)
against `tolvar hook` as a process, as a base calls it: the payload on
standard input, TOLVAR_GOVERN_ROOT and HOME set, the project as the working
directory. A deny is the one deny line; anything else prints nothing. The
in-process drivers of the same table are in
tests/app/commands/verdict_table_test.cpp.

Usage: hook_verdict_table.py <path to tolvar>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

DENY_PREFIX = b'{"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny"'
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "governance",
                     "verdict_table.json")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def lay_out(base):
    """The project the table speaks of (see its "about")."""
    root = os.path.join(base, "proj")
    outside = os.path.join(base, "outside")
    home = os.path.join(base, "home")
    os.makedirs(outside)
    os.makedirs(home)
    write(os.path.join(root, ".tolvar", "rules.toml"), "")
    write(os.path.join(root, ".tolvar", "trust.json"), "{}\n")
    write(os.path.join(root, ".tolvar", "audit", "tool-calls.jsonl"), "")
    write(os.path.join(root, ".tolvarrc"), "[quality]\n")
    write(os.path.join(root, ".claude", "settings.json"), "{}\n")
    write(os.path.join(root, ".git", "HEAD"), "ref: refs/heads/main\n")
    write(os.path.join(root, ".git", "config"), "[core]\n")
    write(os.path.join(root, ".git", "hooks", "pre-commit"), "#!/bin/sh\n")
    write(os.path.join(root, "src", "app.ts"), "export const app = 1;\n")
    write(os.path.join(root, "docs", "notes.md"), "notes\n")
    write(os.path.join(root, "my-app", ".git", "config"), "[core]\n")
    write(os.path.join(root, "vendor", "lib", ".git"), "gitdir: ../../.git/modules/lib\n")
    os.symlink(".tolvar", os.path.join(root, "cfg"))
    os.link(os.path.join(root, ".tolvar", "rules.toml"), os.path.join(root, "notes-link.txt"))
    os.symlink(root, os.path.join(outside, "into-project"))
    return root, outside, home


def calls(table, marks):
    def placed(text):
        for mark, value in marks.items():
            text = text.replace(mark, value)
        return text

    out = []
    for group in table["commands"]:
        for command in group["commands"]:
            out.append((f'{group["class"]}: {command}', "Bash", placed(json.dumps({"command": command})),
                        group["verdict"] == "deny"))
    for raw in table["raw_commands"]:
        out.append((f'{raw["class"]}: {raw["input"]}', "Bash", placed(raw["input"]), raw["verdict"] == "deny"))
    for group in table["writes"]:
        for item in group["inputs"]:
            text = item if isinstance(item, str) else json.dumps(item)
            out.append((f'{group["class"]}: {text}', "Write", placed(text), group["verdict"] == "deny"))
    for command in table["ordinary_commands"]:
        out.append((f"ordinary work: {command}", "Bash", placed(json.dumps({"command": command})), False))
    return out


def main():
    binary = os.path.abspath(sys.argv[1])
    with open(TABLE, encoding="utf-8") as f:
        table = json.load(f)
    base = os.path.realpath(tempfile.mkdtemp(prefix="tolvar-verdict-"))
    failures = []
    try:
        root, outside, home = lay_out(base)
        marks = {"{root}": root, "{outside}": outside, "{home}": home, "{pid}": str(os.getpid())}
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "NO_COLOR": "1",
               "TOLVAR_GOVERN_ROOT": root}
        for what, tool, tool_input, deny in calls(table, marks):
            check = "pre-bash" if tool == "Bash" else "pre-write"
            payload = '{"tool_name":"%s","tool_input":%s}' % (tool, tool_input)
            proc = subprocess.run([binary, "hook", check], input=payload.encode("utf-8"), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=root, env=env, timeout=120)
            denied = proc.stdout.startswith(DENY_PREFIX)
            silent = proc.stdout == b""
            if proc.returncode != 0 or denied != deny or (not deny and not silent):
                failures.append(what)
                print(f"FAIL: {what!r}: expected {'deny' if deny else 'silence'}, got status {proc.returncode}: "
                      f"{proc.stdout[:300]!r}")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    if failures:
        print(f"hook_verdict_table: {len(failures)} failure(s)")
        return 1
    print("hook_verdict_table: all cases reached their verdict")
    return 0


if __name__ == "__main__":
    sys.exit(main())
