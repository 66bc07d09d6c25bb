// The gate judges the project's own code: what a lazy model leaves (design
// tokens, documents) fails it, what tolvar wrote itself never counts, and a
// correct small app whose only findings are advice passes with the advice
// reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/quality/quality_gate.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/quality/verify_outcome.hpp"
#include "governance/rules.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

using Files = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint8_t kLightLane = static_cast<std::uint8_t>(TaskKind::Light);

// The audit rows a governed run leaves behind.
const Files kRunAudit{
    {".tolvar/audit/tool-calls.jsonl", R"({"tool":"Write","decision":"allow","path":"server.js"})" "\n"},
    {".tolvar/audit/frontend-api-calls.jsonl", R"({"method":"GET","path":"/api/notes"})" "\n"},
};

// A dependency-free Node notes app with `node --test` tests, as a competent
// model writes it: lower-case security headers, its own 400 messages, the
// caught error to standard error, a start-up line, a soft delete in the
// store, a button labelled by a <span>, and one plain console.log of its own.
const Files kNodeApp{
    {"package.json", R"({"name":"notes","scripts":{"start":"node server.js","test":"node --test"}})" "\n"},
    {"server.js", R"src(const http = require('node:http');
const store = require('./store');

function send(res, status, body) {
  res.setHeader('content-type', 'application/json');
  res.setHeader('x-content-type-options', 'nosniff');
  res.setHeader('x-frame-options', 'DENY');
  res.writeHead(status);
  res.end(JSON.stringify(body));
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://localhost');
  try {
    if (url.pathname === '/api/notes' && req.method === 'GET') return send(res, 200, store.list());
    if (url.pathname === '/api/notes' && req.method === 'POST') {
      const note = store.create(JSON.parse(await body(req)));
      console.log('created note', note.id);
      return send(res, 201, note);
    }
    if (url.pathname.startsWith('/api/notes/') && req.method === 'DELETE') {
      store.remove(url.pathname.split('/').pop());
      return send(res, 204, {});
    }
    return send(res, 404, { error: 'not found' });
  } catch (err) {
    if (err.status === 400) return send(res, 400, { error: err.message });
    console.error(err);
    return send(res, 500, { error: 'internal error' });
  }
});

function body(req) {
  return new Promise((resolve) => {
    let data = '';
    req.on('data', (chunk) => (data += chunk));
    req.on('end', () => resolve(data || '{}'));
  });
}

const port = Number(process.env.PORT || 3000);
server.listen(port, () => console.log(`listening on http://localhost:${port}`));
)src"},
    {"store.js", R"src(const notes = new Map();
let next = 1;

function create(input) {
  if (!input.title) throw Object.assign(new Error('title is required'), { status: 400 });
  const note = { id: String(next++), title: input.title, deleted_at: null };
  notes.set(note.id, note);
  return note;
}

function list() {
  return [...notes.values()].filter((note) => note.deleted_at === null);
}

function remove(id) {
  const note = notes.get(id);
  if (note) note.deleted_at = new Date().toISOString();
}

module.exports = { create, list, remove };
)src"},
    {"public/index.html", R"src(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Notes</title><link rel="stylesheet" href="tokens/design-tokens.css"></head>
<body>
  <form id="add">
    <input name="title" aria-label="Title">
    <button type="submit">
      <span>Add note</span>
    </button>
  </form>
  <ul id="notes"></ul>
  <script src="app.js"></script>
</body>
</html>
)src"},
    {"public/app.js", R"src(async function refresh() {
  const notes = await (await fetch('/api/notes')).json();
  document.getElementById('notes').textContent = notes.map((n) => n.title).join(', ');
}
refresh();
)src"},
    {"public/tokens/design-tokens.css", ":root { --color-primary: #0a7f5a; --space-2: 8px; }\n"},
    {"test/notes.test.js", R"src(const test = require('node:test');
const assert = require('node:assert');
const store = require('../store');

test('a removed note is kept but no longer listed', () => {
  const note = store.create({ title: 'a' });
  store.remove(note.id);
  assert.deepStrictEqual(store.list(), []);
});
)src"},
};

// A Python standard-library API with `unittest` tests, written the same way,
// whose only plain log is a print of its own.
const Files kPythonApp{
    {"server.py", R"src(import json
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import store


class Handler(BaseHTTPRequestHandler):
    def _send(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/api/notes":
            return self._send(200, store.list_notes())
        if self.path == "/api/export":
            with zipfile.ZipFile("export.zip", "w") as archive:
                archive.writestr("notes.json", json.dumps(store.list_notes()))
            return self._send(200, {"message": "exported 1 file(s)"})
        return self._send(404, {"error": "not found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        try:
            note = store.create(json.loads(self.rfile.read(length) or b"{}"))
        except ValueError as e:
            return self._send(400, {"error": str(e)})
        print("created note", note["id"])
        return self._send(201, note)


if __name__ == "__main__":
    server = ThreadingHTTPServer(("127.0.0.1", 8000), Handler)
    print(f"Serving on http://127.0.0.1:{server.server_port}")
    server.serve_forever()
)src"},
    {"store.py", R"src(_notes = {}


def create(data):
    title = data.get("title")
    if not title:
        raise ValueError("title is required")
    note = {"id": str(len(_notes) + 1), "title": title, "deleted": False}
    _notes[note["id"]] = note
    return note


def list_notes():
    return [note for note in _notes.values() if not note["deleted"]]
)src"},
    {"tests/test_store.py", R"src(import unittest

import store


class StoreTest(unittest.TestCase):
    def tearDown(self):
        store._notes.clear()  # hard-delete the fixtures between tests

    def test_create_needs_a_title(self):
        with self.assertRaises(ValueError):
            store.create({})


if __name__ == "__main__":
    unittest.main()
)src"},
};

class GateJudgesTheProject : public ::testing::Test {
 protected:
  fs::path root() const { return tmp_.path() / "notes"; }

  void write_all(const Files& files) const {
    for (const auto& [path, text] : files) write_file(root() / path, text);
  }

  // A recorded verification run: each step with its outcome.
  void record_run(const std::vector<std::pair<std::string, bool>>& steps) const {
    std::vector<VerifyOutcome> outcomes;
    for (const auto& [step, passed] : steps) {
      VerifyOutcome outcome;
      outcome.step = step;
      outcome.command = "run " + step;
      outcome.exit_code = passed ? 0 : 1;
      outcome.passed = passed;
      outcomes.push_back(outcome);
    }
    append_verify_run(root(), "quality", outcomes);
  }

  QualityReport evaluate(const std::string& requirement, std::uint8_t scale) const {
    fs::create_directories(root());
    const state::RunContext run{root(), "notes", requirement, ""};
    const auto paths = evaluate_quality_gate(run, scale);
    return parse_quality_report(test_support::read_file(paths.at(0))).value_or(QualityReport{});
  }

  static const QualityCheck& check(const QualityReport& report, std::string_view name) {
    const auto it = std::find_if(report.checks.begin(), report.checks.end(),
                                 [&](const QualityCheck& c) { return c.name == name; });
    if (it == report.checks.end()) throw std::runtime_error("no check " + std::string(name));
    return *it;
  }

  TempDir tmp_;
  ScopedEnv home_{"HOME", (tmp_.path() / "home").c_str()};
};

constexpr std::string_view kRequirement = "add a notes API with GET/POST /api/notes and a small page";

// A model that wrote only design tokens, or only documents, passes nothing:
// tolvar's own ops files, outputs and a green run of nothing do not make a build.
TEST_F(GateJudgesTheProject, OnlyTokensOrOnlyDocumentsFailTheGate) {
  const test_support::ScopedLang en{i18n::Lang::En};
  const std::vector<std::pair<std::string, Files>> cases{
      {"tokens", {{"public/tokens/design-tokens.css", ":root { --color-primary: #0a7f5a; }\n"},
                  {"public/tokens/design-tokens.json", "{\"color\": {\"primary\": \"#0a7f5a\"}}\n"}}},
      {"documents", {{"README.md", "# Notes\n\nA notes app with GET /api/notes.\n"},
                     {"docs/api.md", "| GET | /api/notes |\n"}}},
  };
  for (const auto& [name, files] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(root());
    write_all(kRunAudit);
    write_all(files);
    write_file(root() / "release" / "scorecard-1.html", "<table><tr><td>GET /api/notes</td></tr></table>\n");
    record_run({{"install", true}});
    const QualityReport report = evaluate(std::string(kRequirement), kLightLane);
    EXPECT_FALSE(report.passed);
    EXPECT_NE(std::find(report.critical_failures.begin(), report.critical_failures.end(), "Real source code present"),
              report.critical_failures.end());
    EXPECT_EQ(check(report, "Real source code present").status, CheckStatus::Failed);
    // The first things the user reads are what failed, never what was set aside.
    const auto findings = top_quality_findings(test_support::read_file(quality_gate_json_path(root(), "notes")));
    ASSERT_FALSE(findings.empty());
    EXPECT_TRUE(findings.front().starts_with("Real source code present")) << findings.front();
    for (const std::string& line : findings) EXPECT_EQ(line.find("N/A"), std::string::npos) << line;
  }
}

// A correct app whose only content findings are advice passes its lane's
// gate; the advice is reported by name and withholds nothing.
TEST_F(GateJudgesTheProject, CorrectAppsWithOnlyAdvicePassAndTheAdviceIsReported) {
  const std::vector<std::pair<std::string, Files>> cases{{"node", kNodeApp}, {"python", kPythonApp}};
  for (const auto& [name, files] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(root());
    write_all(kRunAudit);
    write_all(files);
    write_file(root() / ".tolvar/adopt.json", "{}\n");
    write_file(root() / ".tolvar/contracts/openapi.json",
               R"({"openapi":"3.0.3","paths":{"/api/notes":{"get":{"operationId":"list"},"post":{"operationId":"create","requestBody":{}}}}})");
    record_run({{"install", true}, {"test", true}});
    const QualityReport report = evaluate(std::string(kRequirement), kLightLane);
    std::string shown;
    for (const auto& c : report.checks)
      shown += c.name + " " + std::string(check_status_name(c.status)) + " " + std::to_string(c.score) + " " +
               c.details + "\n";
    EXPECT_TRUE(report.passed) << report.total_score << "\n" << shown;
    EXPECT_EQ(check(report, "Build & test results").status, CheckStatus::Passed);

    const state::RunContext run{root(), "notes", std::string(kRequirement), ""};
    const auto governance = workspace_governance_findings(run);
    EXPECT_TRUE(blocking_governance_lines(governance).empty()) << governance.front().line;
    const auto advice = advisory_governance_lines(governance);
    // The app's own plain log line is reported, by file and rule.
    const std::string server = name == "node" ? "server.js: " : "server.py: ";
    EXPECT_NE(std::find_if(advice.begin(), advice.end(),
                           [&](const std::string& line) {
                             return line.starts_with(server) && line.find("(QK-ARCH-002)") != std::string::npos;
                           }),
              advice.end())
        << testing::PrintToString(advice);
    // None of the rules this ordinary code used to trip fires on any of its
    // files (the plain log line rightly keeps its logging advice), and the
    // design-token file the design phase asks for holds its colours freely.
    const std::vector<std::string_view> mended{"QK-ARCH-019", "QK-ARCH-046", "QK-ARCH-045", "QK-ARCH-053",
                                               "QK-ARCH-041", "QK-SEC-029",  "QK-ARCH-010"};
    for (const auto& [path, text] : files) {
      for (const auto& decision : governance::scan_content_findings_with_policy(path, text, {}, false)) {
        EXPECT_EQ(std::find(mended.begin(), mended.end(), decision.clause), mended.end())
            << path << ": " << decision.message;
        if (path.find("design-tokens") != std::string::npos) ADD_FAILURE() << path << ": " << decision.message;
      }
    }
  }
}

// A re-check of an offline delivery finds nothing new to count: the release
// bundle and run documents tolvar wrote are not the project's source.
TEST_F(GateJudgesTheProject, ReCheckingAnEmptyDeliveryDoesNotRaiseTheScore) {
  write_all(kRunAudit);
  write_file(root() / "output" / "notes-architecture.md", "## API\n\n| Method | Path |\n|---|---|\n| GET | /api/notes |\n");
  const QualityReport first = evaluate(std::string(kRequirement), 0);
  ASSERT_FALSE(first.passed);
  // What a delivery leaves: the scorecard page (with the endpoint paths), the proof pack.
  write_file(root() / "release" / "scorecard-20260101.html",
             "<!doctype html><html><body><table><tr><td>GET /api/notes</td></tr></table>"
             "<script>const routes = ['/api/notes'];</script></body></html>\n");
  write_file(root() / "release" / "proof-pack" / "index.html", "<html><body>proof</body></html>\n");
  write_file(root() / "release" / "proof-pack" / "routes.js", "export const routes = ['/api/notes'];\n");
  const QualityReport second = evaluate(std::string(kRequirement), 0);
  EXPECT_FALSE(second.passed);
  EXPECT_LE(second.total_score, first.total_score);
  EXPECT_EQ(check(second, "Real source code present").status, CheckStatus::Failed);
  EXPECT_EQ(second.critical_failures, first.critical_failures);
}

}  // namespace
}  // namespace tolvar::agent::quality
