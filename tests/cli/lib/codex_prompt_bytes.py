"""The prompt bytes the scripted codex app servers of $FAKE_DIR were sent,
checked against the one build line of a usage log.

usage: codex_prompt_bytes.py FAKE_DIR USAGE_JSONL [CHAT_MARKER]

Every app server's log counts, the main session's turns as turns and the
read-only forks' turns and own instructions as forks; with CHAT_MARKER, a
server whose turns carry it is a chat session opened beside the build: it
must have been sent something, and none of it may be in the build's line.
Prints the build's prompt bytes; fails with both sides told otherwise."""

import glob
import json
import sys


def server_bytes(log):
    sent = {"turn_bytes": 0, "fork_bytes": 0}
    texts = []
    for line in open(log, encoding="utf-8"):
        if not line.startswith("IN "):
            continue
        message = json.loads(line[3:])
        params = message.get("params") or {}
        if message.get("method") == "turn/start":
            # A fork is a thread of the session's app server: its turns name its thread.
            kind = "turn_bytes" if params["threadId"] == "th-1" else "fork_bytes"
            for item in params["input"]:
                sent[kind] += len(item["text"].encode("utf-8"))
                texts.append(item["text"])
        elif message.get("method") == "thread/start" and params.get("baseInstructions"):
            # A fresh fork's own instructions, tolvar's text too.
            sent["fork_bytes"] += len(params["baseInstructions"].encode("utf-8"))
    return sent, texts


def main():
    fake_dir, usage = sys.argv[1], sys.argv[2]
    marker = sys.argv[3] if len(sys.argv) > 3 else None
    build = {"turn_bytes": 0, "fork_bytes": 0}
    chat = 0
    for log in sorted(glob.glob(fake_dir + "/run.*.log")):
        sent, texts = server_bytes(log)
        if marker is not None and any(marker in text for text in texts):
            chat += sum(sent.values())
            continue
        for kind in build:
            build[kind] += sent[kind]
    rows = [json.loads(line) for line in open(usage, encoding="utf-8") if '"kind":"build"' in line]
    assert len(rows) == 1, rows
    row = rows[0]
    assert build["turn_bytes"] > 0 and build["fork_bytes"] > 0, build
    if marker is not None:
        assert chat > 0, "the chat session beside the build was sent nothing"
    assert row["backend"] == "codex", row
    assert {k: row[k] for k in build} == build, (row, build, "chat", chat)
    assert row["single_shot_bytes"] == 0 and row["prompt_bytes"] == sum(build.values()), (row, build)
    print(row["prompt_bytes"])


if __name__ == "__main__":
    main()
