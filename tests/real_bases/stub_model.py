#!/usr/bin/env python3
"""A stand-in model endpoint for the real base CLIs, so that they run whole
turns offline and logged out: Anthropic messages (Claude Code), OpenAI
responses (Codex) and OpenAI-compatible chat completions (OpenCode), each
streamed as server-sent events the way the real services stream them.

  stub_model.py --log FILE [--answer TEXT] [--tool-in DIR] [--status CODE] [--hang]

Prints "listening on http://127.0.0.1:PORT" on its first line, then serves
until killed. Every request is logged to FILE as one JSON line
{"method", "path", "body"}, so a test can see what reached the model (the
prompt, as a prompt). --tool-in DIR: the first turn that offers tools is
answered with a call writing DIR/made.txt (Claude Code "Write", OpenCode
"write"), so the base asks for permission; after the tool's result the
answer is text. --exec CMD: the first Codex turn that offers its
"exec_command" tool is answered with a call running CMD; after the call's
output the answer is text. --status CODE: every model request fails with that HTTP
status. --hang: model requests are accepted and never answered.
--model VARIANT --project DIR: answer as the competent model of
tests/fixtures/notes_app/model.py does (VARIANT good, route-500,
failing-test or lazy): a turn whose prompt asks for work, when the CLI offers
its file-writing tool, is answered with one call per file it writes under
DIR (Claude Code "Write", OpenCode "write", Codex "apply_patch" or, without
it, "exec_command"); once the tools' results are back, and for every other
prompt, the answer is the model's text. --planner team: the director's plan is
the team's six steps and each step's turn writes only its own files (model.py's
PLANNER); --planner phases: a prompt of no known kind writes nothing, as the
single-shot pipeline asks for each piece by its own prompt. --delay-ms N: every model request
waits N ms before it is answered, as a model takes its time. --timing FILE:
each model request adds a line "START END" to FILE, the seconds (monotonic
clock) at which it arrived and its answer was sent, for a benchmark to tell
the time the model was busy from the rest.
"""
import argparse
import base64
import http.server
import itertools
import json
import os
import shlex
import sys
import threading
import time
import zlib

sys.dont_write_bytecode = True  # no cache files beside the fixtures
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "notes_app"))
import model  # noqa: E402

ARGS = None
LOCK = threading.Lock()
ANSWERS = itertools.count(1)


def answer_id():
    """A number no earlier answer carried: Claude Code joins the streamed
    blocks of one message by the message's id and pairs results with calls by
    the call's id, so answers that repeated ids would be merged into one."""
    return next(ANSWERS)


def log(entry):
    with LOCK, open(ARGS.log, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def has_tool_result(request):
    for message in request.get("messages") or []:
        if message.get("role") == "tool":
            return True
        content = message.get("content")
        if isinstance(content, list) and any(isinstance(c, dict) and c.get("type") == "tool_result" for c in content):
            return True
    return False


def wants_tool(request, names):
    if not ARGS.tool_in or not request.get("stream") or has_tool_result(request):
        return False
    offered = set()
    for tool in request.get("tools") or []:
        offered.add(tool.get("name") or (tool.get("function") or {}).get("name"))
    return any(name in offered for name in names)


def text_of(content):
    """The text of a message's content: a string, or its text parts joined."""
    if isinstance(content, str):
        return content
    parts = []
    for part in content or []:
        if isinstance(part, dict) and part.get("type") in ("text", "input_text") and isinstance(part.get("text"), str):
            parts.append(part["text"])
    return "\n".join(parts)


def last_prompt(messages):
    """(the newest user text, whether a tool result came after it) in chat or messages form."""
    prompt, results_after = "", False
    for message in messages:
        role, content = message.get("role"), message.get("content")
        if role == "tool" or (isinstance(content, list) and any(
                isinstance(c, dict) and c.get("type") == "tool_result" for c in content)):
            results_after = True
        elif role == "user" and text_of(content):
            prompt, results_after = text_of(content), False
    return prompt, results_after


def last_codex_prompt(items):
    """The same for a Responses request's input items."""
    prompt, results_after = "", False
    for item in items:
        if not isinstance(item, dict):
            continue
        if item.get("type") in ("function_call_output", "custom_tool_call_output"):
            results_after = True
        elif item.get("role") == "user" and text_of(item.get("content")):
            text = text_of(item.get("content"))
            if not text.lstrip().startswith("<environment_context>"):
                prompt, results_after = text, False
    return prompt, results_after


def model_turn(prompt, results_after, offered, instructions=""):
    """The competent model's move: (text, files to write now)."""
    text, files = model.answer(prompt, ARGS.model, instructions, ARGS.planner)
    if results_after or not offered:
        return text, {}
    return text, files


def patch_of(files):
    """An apply_patch patch that adds each file."""
    lines = ["*** Begin Patch"]
    for name, body in files.items():
        lines.append("*** Add File: " + name)
        lines += ["+" + line for line in body.removesuffix("\n").split("\n")]
    lines.append("*** End Patch")
    return "\n".join(lines) + "\n"


# The kernel's cap on one argument (MAX_ARG_STRLEN), which a command given to `bash -lc` is.
ARG_CAP = 128 * 1024


def writer_command(files):
    """A shell command that writes each file, for a CLI whose only tool runs commands: the files' text in
    here-documents, as a model writes them, so the request that carries the call back weighs what the
    text weighs. A command over the kernel's argument cap (a lock file comes near it alone) is a
    compressed script instead."""
    fence = "STUB_EOF"
    while any(fence in body for body in files.values()):
        fence += "_"
    lines = ["set -e"]
    for name, body in files.items():
        if os.path.dirname(name):
            lines.append("mkdir -p " + shlex.quote(os.path.dirname(name)))
        lines.append("cat > %s <<'%s'\n%s\n%s" % (shlex.quote(name), fence, body.removesuffix("\n"), fence))
        if not body.endswith("\n"):
            # The here-document ends its text with a newline the file does not have.
            lines.append("truncate -s -1 " + shlex.quote(name))
    command = "\n".join(lines)
    if len(command.encode("utf-8")) < ARG_CAP - 1024:
        return command
    script = ("import json,os\nfor n,b in json.loads(%r).items():\n"
              " os.makedirs(os.path.dirname(n) or '.',exist_ok=True)\n open(n,'w').write(b)\n") % json.dumps(files)
    payload = base64.b64encode(zlib.compress(script.encode("utf-8"), 9)).decode("ascii")
    return "python3 -c 'import base64,zlib;exec(zlib.decompress(base64.b64decode(\"%s\")))'" % payload


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_json(self, status, body):
        data = json.dumps(body).encode("utf-8")
        self.send_response(status)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_events(self, events, done=False):
        self.send_response(200)
        self.send_header("content-type", "text/event-stream")
        self.send_header("cache-control", "no-cache")
        self.send_header("connection", "close")
        self.end_headers()
        for name, data in events:
            prefix = ("event: %s\n" % name) if name else ""
            self.wfile.write((prefix + "data: " + json.dumps(data) + "\n\n").encode("utf-8"))
            self.wfile.flush()
        if done:
            self.wfile.write(b"data: [DONE]\n\n")
        self.close_connection = True

    def do_GET(self):
        log({"method": "GET", "path": self.path, "body": None})
        self.send_json(404, {"error": {"message": "not found"}})

    def do_POST(self):
        started = time.monotonic()
        try:
            return self.answer_post()
        finally:
            if ARGS.timing:
                with LOCK, open(ARGS.timing, "a", encoding="utf-8") as f:
                    f.write("%.6f %.6f\n" % (started, time.monotonic()))

    def answer_post(self):
        length = int(self.headers.get("content-length") or 0)
        raw = self.rfile.read(length)
        try:
            request = json.loads(raw)
        except ValueError:
            request = {}
        log({"method": "POST", "path": self.path, "body": request})
        path = self.path.split("?")[0]
        if not path.endswith(("/messages", "/responses", "/chat/completions")):
            return self.send_json(404, {"error": {"message": "not found"}})
        if ARGS.delay_ms:
            time.sleep(ARGS.delay_ms / 1000.0)
        if ARGS.hang:
            time.sleep(3600)
            return None
        if ARGS.status:
            return self.send_json(ARGS.status, {"error": {"message": "stub model refuses", "type": "invalid_request_error"}})
        if path.endswith("/messages"):
            return self.answer_messages(request)
        if path.endswith("/responses"):
            return self.answer_responses(request)
        return self.answer_chat(request)

    def answer_messages(self, request):
        number = answer_id()
        message = {"id": "msg_stub_%d" % number, "type": "message", "role": "assistant",
                   "model": request.get("model", "stub"), "content": [], "stop_reason": None, "stop_sequence": None,
                   "usage": {"input_tokens": 3, "output_tokens": 1}}
        if not request.get("stream"):
            message["content"] = [{"type": "text", "text": ARGS.answer}]
            message["stop_reason"] = "end_turn"
            return self.send_json(200, message)
        if ARGS.model:
            return self.model_messages(request, message, number)
        if wants_tool(request, {"Write"}):
            payload = json.dumps({"file_path": os.path.join(ARGS.tool_in, "made.txt"), "content": "made\n"})
            block = {"type": "tool_use", "id": "toolu_stub", "name": "Write", "input": {}}
            delta = {"type": "input_json_delta", "partial_json": payload}
            stop = "tool_use"
        else:
            block = {"type": "text", "text": ""}
            delta = {"type": "text_delta", "text": ARGS.answer}
            stop = "end_turn"
        self.send_events([
            ("message_start", {"type": "message_start", "message": message}),
            ("content_block_start", {"type": "content_block_start", "index": 0, "content_block": block}),
            ("content_block_delta", {"type": "content_block_delta", "index": 0, "delta": delta}),
            ("content_block_stop", {"type": "content_block_stop", "index": 0}),
            ("message_delta", {"type": "message_delta", "delta": {"stop_reason": stop, "stop_sequence": None},
                               "usage": {"output_tokens": 2}}),
            ("message_stop", {"type": "message_stop"}),
        ])

    def model_messages(self, request, message, number):
        prompt, results_after = last_prompt(request.get("messages") or [])
        offered = any(tool.get("name") == "Write" for tool in request.get("tools") or [])
        text, files = model_turn(prompt, results_after, offered, text_of(request.get("system")))
        events = [("message_start", {"type": "message_start", "message": message})]
        blocks = []
        for index, (name, body) in enumerate(files.items()):
            call = {"type": "tool_use", "id": "toolu_stub_%d_%d" % (number, index), "name": "Write", "input": {}}
            blocks.append((call,
                           {"type": "input_json_delta", "partial_json": json.dumps(
                               {"file_path": os.path.join(ARGS.project, name), "content": body})}))
        if not blocks:
            blocks.append(({"type": "text", "text": ""}, {"type": "text_delta", "text": text}))
        for index, (block, delta) in enumerate(blocks):
            events += [("content_block_start", {"type": "content_block_start", "index": index, "content_block": block}),
                       ("content_block_delta", {"type": "content_block_delta", "index": index, "delta": delta}),
                       ("content_block_stop", {"type": "content_block_stop", "index": index})]
        stop = "tool_use" if files else "end_turn"
        events += [("message_delta", {"type": "message_delta", "delta": {"stop_reason": stop, "stop_sequence": None},
                                      "usage": {"output_tokens": 2}}),
                   ("message_stop", {"type": "message_stop"})]
        self.send_events(events)

    def model_responses(self, request):
        prompt, results_after = last_codex_prompt(request.get("input") or [])
        tools = {tool.get("name"): tool for tool in request.get("tools") or []}
        text, files = model_turn(prompt, results_after, "apply_patch" in tools or "exec_command" in tools,
                                 request.get("instructions") or "")
        usage = {"input_tokens": 5, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 2,
                 "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 7}
        if files:
            patch = tools.get("apply_patch")
            if patch and patch.get("type") == "custom":
                item = {"type": "custom_tool_call", "id": "ctc_stub", "call_id": "call_stub", "name": "apply_patch",
                        "input": patch_of(files), "status": "completed"}
            elif patch:
                item = {"type": "function_call", "id": "fc_stub", "call_id": "call_stub", "name": "apply_patch",
                        "arguments": json.dumps({"input": patch_of(files)}), "status": "completed"}
            else:
                item = {"type": "function_call", "id": "fc_stub", "call_id": "call_stub", "name": "exec_command",
                        "arguments": json.dumps({"cmd": writer_command(files), "workdir": ARGS.project}),
                        "status": "completed"}
        else:
            item = {"type": "message", "role": "assistant", "id": "msg_stub", "status": "completed",
                    "content": [{"type": "output_text", "text": text, "annotations": []}]}
        events = [("response.created", {"type": "response.created", "response": {"id": "resp_stub"}}),
                  ("response.output_item.added", {"type": "response.output_item.added", "output_index": 0,
                                                  "item": dict(item, status="in_progress")})]
        if not files:
            events.append(("response.output_text.delta", {"type": "response.output_text.delta", "item_id": "msg_stub",
                                                          "output_index": 0, "content_index": 0, "delta": text}))
        events += [("response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": item}),
                   ("response.completed", {"type": "response.completed",
                                           "response": {"id": "resp_stub", "usage": usage}})]
        self.send_events(events)

    def model_chat(self, request, base, usage):
        prompt, results_after = last_prompt(request.get("messages") or [])
        offered = any((tool.get("function") or {}).get("name") == "write" for tool in request.get("tools") or [])
        system = "\n".join(text_of(m.get("content")) for m in request.get("messages") or [] if m.get("role") == "system")
        text, files = model_turn(prompt, results_after, offered, system)
        if files:
            calls = [{"index": i, "id": "call_stub_%d" % i, "type": "function",
                      "function": {"name": "write", "arguments": json.dumps(
                          {"filePath": os.path.join(ARGS.project, name), "content": body})}}
                     for i, (name, body) in enumerate(files.items())]
            chunks = [dict(base, choices=[{"index": 0, "delta": {"role": "assistant", "tool_calls": calls},
                                           "finish_reason": None}]),
                      dict(base, choices=[{"index": 0, "delta": {}, "finish_reason": "tool_calls"}], usage=usage)]
        else:
            chunks = [dict(base, choices=[{"index": 0, "delta": {"role": "assistant", "content": text},
                                           "finish_reason": None}]),
                      dict(base, choices=[{"index": 0, "delta": {}, "finish_reason": "stop"}], usage=usage)]
        self.send_events([(None, chunk) for chunk in chunks], done=True)

    def answer_responses(self, request):
        if ARGS.model:
            return self.model_responses(request)
        offered = {tool.get("name") for tool in request.get("tools") or []}
        answered = any(isinstance(i, dict) and i.get("type") == "function_call_output" for i in request.get("input") or [])
        if ARGS.exec and "exec_command" in offered and not answered:
            call = {"type": "function_call", "id": "fc_stub", "call_id": "call_stub", "name": "exec_command",
                    "arguments": json.dumps({"cmd": ARGS.exec}), "status": "completed"}
            return self.send_events([
                ("response.created", {"type": "response.created", "response": {"id": "resp_stub"}}),
                ("response.output_item.added", {"type": "response.output_item.added", "output_index": 0,
                                                "item": dict(call, status="in_progress")}),
                ("response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": call}),
                ("response.completed", {"type": "response.completed", "response": {"id": "resp_stub", "usage": {
                    "input_tokens": 5, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 2,
                    "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 7}}}),
            ])
        item = {"type": "message", "role": "assistant", "id": "msg_stub", "status": "completed",
                "content": [{"type": "output_text", "text": ARGS.answer, "annotations": []}]}
        usage = {"input_tokens": 5, "input_tokens_details": {"cached_tokens": 1}, "output_tokens": 2,
                 "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 7}
        self.send_events([
            ("response.created", {"type": "response.created", "response": {"id": "resp_stub"}}),
            ("response.output_item.added", {"type": "response.output_item.added", "output_index": 0,
                                            "item": dict(item, content=[], status="in_progress")}),
            ("response.output_text.delta", {"type": "response.output_text.delta", "item_id": "msg_stub",
                                            "output_index": 0, "content_index": 0, "delta": ARGS.answer}),
            ("response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": item}),
            ("response.completed", {"type": "response.completed", "response": {"id": "resp_stub", "usage": usage}}),
        ])

    def answer_chat(self, request):
        base = {"id": "chatcmpl-stub", "object": "chat.completion.chunk", "created": 1,
                "model": request.get("model", "stub")}
        usage = {"prompt_tokens": 3, "completion_tokens": 2, "total_tokens": 5}
        if not request.get("stream"):
            return self.send_json(200, {"id": "chatcmpl-stub", "object": "chat.completion", "created": 1,
                                        "model": base["model"], "usage": usage,
                                        "choices": [{"index": 0, "finish_reason": "stop",
                                                     "message": {"role": "assistant", "content": ARGS.answer}}]})
        if ARGS.model:
            return self.model_chat(request, base, usage)
        if wants_tool(request, {"write"}):
            arguments = json.dumps({"filePath": os.path.join(ARGS.tool_in, "made.txt"), "content": "made\n"})
            call = {"index": 0, "id": "call_stub", "type": "function",
                    "function": {"name": "write", "arguments": arguments}}
            chunks = [dict(base, choices=[{"index": 0, "delta": {"role": "assistant", "tool_calls": [call]},
                                           "finish_reason": None}]),
                      dict(base, choices=[{"index": 0, "delta": {}, "finish_reason": "tool_calls"}], usage=usage)]
        else:
            chunks = [dict(base, choices=[{"index": 0, "delta": {"role": "assistant", "content": ""},
                                           "finish_reason": None}]),
                      dict(base, choices=[{"index": 0, "delta": {"content": ARGS.answer}, "finish_reason": None}]),
                      dict(base, choices=[{"index": 0, "delta": {}, "finish_reason": "stop"}], usage=usage)]
        self.send_events([(None, chunk) for chunk in chunks], done=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--answer", default="stub answer")
    parser.add_argument("--tool-in", default="")
    parser.add_argument("--exec", default="")
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--hang", action="store_true")
    parser.add_argument("--model", default="", choices=("",) + model.VARIANTS)
    parser.add_argument("--project", default="")
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--planner", default="one", choices=("one", "team", "phases"))
    parser.add_argument("--timing", default="")
    ARGS = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("listening on http://127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
