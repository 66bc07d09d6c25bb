#!/usr/bin/env python3
"""Runs the shared verdict table (tests/fixtures/governance/verdict_table.json)
against the built program as a base reaches it: `tolvar hook` as a process
(the payload on standard input, TOLVAR_GOVERN_ROOT and HOME set, the project
as the working directory), and `tolvar mcp serve` as one process over stdio,
every case one `tools/call`. A verdict is "deny", "ask" or "pass": the hook
prints the one deny or ask line, or nothing; the MCP tool answers "BLOCKED
(", "ASK (" or "PASS". The in-process drivers of the same table are in
tests/app/commands/verdict_table_test.cpp.

Usage: hook_verdict_table.py <path to tolvar>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ANSWER_PREFIX = b'{"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"%s"'
MCP_PREFIX = {"deny": "BLOCKED (", "ask": "ASK (", "pass": "PASS:"}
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
    write(os.path.join(home, ".ssh", "authorized_keys"), "")
    os.symlink(os.path.join(home, ".ssh"), os.path.join(root, "sshlink"))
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
                        group["verdict"], group["verdict"]))
    for raw in table["raw_commands"]:
        out.append((f'{raw["class"]}: {raw["input"]}', "Bash", placed(raw["input"]), raw["verdict"], raw["verdict"]))
    for group in table["writes"]:
        for item in group["inputs"]:
            text = item if isinstance(item, str) else json.dumps(item)
            out.append((f'{group["class"]}: {text}', "Write", placed(text), group["verdict"],
                        group.get("mcp_verdict", group["verdict"])))
    for row in table["tool_calls"]:
        text = json.dumps(row["input"])
        out.append((f'{row["class"]}: {row["tool"]} {text}', row["tool"], placed(text), row["verdict"],
                    row.get("mcp_verdict", row["verdict"])))
    for command in table["ordinary_commands"]:
        out.append((f"ordinary work: {command}", "Bash", placed(json.dumps({"command": command})), "pass", "pass"))
    return out


SHELL_TOOLS = {"bash", "exec", "shell", "local_shell"}


def hook_verdict(proc):
    """The verdict a hook run printed, or None when its output is no answer."""
    if proc.returncode != 0:
        return None
    if proc.stdout == b"":
        return "pass"
    for verdict in ("deny", "ask"):
        if proc.stdout.startswith(ANSWER_PREFIX % verdict.encode()) and proc.stdout.endswith(b"}}\n"):
            return verdict
    return None


def mcp_verdicts(binary, root, env, cases):
    """Every case through one `tolvar mcp serve` over stdio: the verdict of each reply."""
    lines = [json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18"}})]
    for i, (_, tool, tool_input, _, _) in enumerate(cases, start=1):
        name = "govern_command" if tool.lower() in SHELL_TOOLS else "govern_file"
        lines.append('{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"%s","arguments":%s}}'
                     % (i, name, tool_input))
    proc = subprocess.run([binary, "mcp", "serve"], input=("\n".join(lines) + "\n").encode("utf-8"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=root, env=env, timeout=600)
    verdicts = [None] * len(cases)
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        reply = json.loads(line)
        index = reply.get("id", 0) - 1
        if not 0 <= index < len(cases) or "result" not in reply:
            continue
        text = reply["result"]["content"][0]["text"]
        error = reply["result"]["isError"]
        for verdict, prefix in MCP_PREFIX.items():
            if text.startswith(prefix) and error == (verdict != "pass"):
                verdicts[index] = verdict
    return verdicts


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
        cases = calls(table, marks)
        for what, tool, tool_input, verdict, _ in cases:
            check = "pre-bash" if tool.lower() in SHELL_TOOLS else "pre-write"
            payload = '{"tool_name":"%s","tool_input":%s}' % (tool, tool_input)
            proc = subprocess.run([binary, "hook", check], input=payload.encode("utf-8"), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=root, env=env, timeout=120)
            got = hook_verdict(proc)
            if got != verdict:
                failures.append(what)
                print(f"FAIL hook: {what!r}: expected {verdict}, got {got} (status {proc.returncode}): "
                      f"{proc.stdout[:300]!r}")
        for (what, _, _, _, verdict), got in zip(cases, mcp_verdicts(binary, root, env, cases)):
            if got != verdict:
                failures.append(what)
                print(f"FAIL mcp: {what!r}: expected {verdict}, got {got}")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    if failures:
        print(f"hook_verdict_table: {len(failures)} failure(s)")
        return 1
    print(f"hook_verdict_table: all {len(cases)} cases reached their verdict in the hook and the MCP tool")
    return 0


if __name__ == "__main__":
    sys.exit(main())
