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
"""
import argparse
import http.server
import json
import os
import sys
import threading
import time

ARGS = None
LOCK = threading.Lock()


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
        message = {"id": "msg_stub", "type": "message", "role": "assistant", "model": request.get("model", "stub"),
                   "content": [], "stop_reason": None, "stop_sequence": None,
                   "usage": {"input_tokens": 3, "output_tokens": 1}}
        if not request.get("stream"):
            message["content"] = [{"type": "text", "text": ARGS.answer}]
            message["stop_reason"] = "end_turn"
            return self.send_json(200, message)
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

    def answer_responses(self, request):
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
    ARGS = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("listening on http://127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
