#include "governance/shared_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "governance/rules.hpp"
#include "governance/sensitive_paths.hpp"

namespace tolvar::governance {
namespace {

// Every finding a caller gets for one text: the write floor's, then the
// rule table's, then the table's again with each clause found so far
// switched off (as a report of every finding of a file asks for them).
std::vector<std::string> judgements(const std::string& path, const std::string& content) {
  std::vector<std::string> out;
  const Decision floor = pre_write_floor_decision(path, content);
  out.push_back(floor.fired ? floor.clause + " " + floor.message : "pass");
  GovernancePolicy policy;
  for (;;) {
    const Decision d = scan_content_with_policy(path, content, policy, false);
    if (!d.fired) break;
    out.push_back(d.clause + " " + d.message);
    policy.disabled_clauses.push_back(d.clause);
  }
  for (const Decision& d : scan_content_findings_with_policy(path, content, GovernancePolicy{}, true))
    out.push_back("all " + d.clause);
  return out;
}

// Judgements made while one scan of the text is shared are the ones made
// without it, file after file on the same thread.
TEST(SharedScan, JudgementsAreTheSameAsWithoutIt) {
  const struct {
    std::string path;
    std::string content;
  } files[] = {
      {"src/App.tsx",
       "export function App() {\n  return <div style={{ margin: 4 }}>Launch \xF0\x9F\x9A\x80 now</div>;\n}\n"
       "export const accent = \"#ff0000\"; // TODO: theme\n"},
      {"src/key.ts", "const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd0997Yf6Hs0Jp5Ag\";\n"},
      {"public/index.html", "<!doctype html>\n<html><body><p>Hi</p></body></html>\n"},
      {"src/site.css", ".btn { color: #ff0000; background: red; }\n/* note */\n"},
      {"app/server.ts",
       "import express from 'express';\nconst app = express();\napp.get('/a', (req, res) => res.send(req.query.q));\n"
       "app.listen(3000);\n"},
      {"tools/run.py", "import os\ntry:\n    os.system(input())\nexcept:\n    pass\npassword = \"hunter2hunter2\"\n"},
      {"src/App.tsx", "export const Same = 1;\n"},  // the first path again, with another text
  };
  std::vector<std::vector<std::string>> alone;
  for (const auto& f : files) alone.push_back(judgements(f.path, f.content));
  ASSERT_GE(alone[0].size(), 4u);
  ASSERT_NE(alone[1][0], "pass");
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const std::string text = files[i].content;  // the buffer the shared scan is found by
    const SharedScan scan(text);
    EXPECT_EQ(judgements(files[i].path, text), alone[i]) << files[i].path;
  }
}

}  // namespace
}  // namespace tolvar::governance
