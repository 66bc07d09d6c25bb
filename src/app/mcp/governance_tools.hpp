#pragma once

// The governance tools of the MCP server: the write checks on one proposed
// file, the destructive-command guard on one shell command, and the
// project's governance posture. They judge and report; a verdict that stops
// a call also leaves its row in the project's tool-call log, as the hook's do.
// The two verdict tools judge exactly as the `hook` does
// (governance/tool_verdict.hpp), in the project at the server's directory:
// a target is resolved where it really lands, and every value of an
// argument given twice is judged.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/mcp/tool_support.hpp"
#include "governance/decision.hpp"
#include "governance/policy.hpp"

namespace tolvar::app::mcp {

// A tool's text and whether it blocks (only the two verdict tools block).
struct ToolOutput {
  std::string text;
  bool blocked = false;
};

// "PASS: no governance violations detected.", or "BLOCKED (<clause>): <message>".
ToolOutput verdict_output(const governance::Decision& decision);

// Every text value of each argument: those of the request line, read as a
// hook payload is (an argument given twice keeps both values, a lone
// surrogate is U+FFFD), and the one the parsed arguments hold. `line` may
// be empty.
using ToolArguments = std::map<std::string, std::vector<std::string>, std::less<>>;
ToolArguments tool_arguments(const json::Value& args, std::string_view line);

// The write floor, then the rule table under `policy` with every whole-server
// check applied to every file; every finding blocks.
ToolOutput govern_file(const ToolArguments& args, const ToolContext& context,
                       const governance::GovernancePolicy& policy);

// The destructive-command guard; no policy switches it off.
ToolOutput govern_command(const ToolArguments& args, const ToolContext& context);

// The project's opted-out clauses, paths and domains (its rules.toml read
// afresh, a broken one reported on `warnings`), the clause count and the
// tail of its tool-call audit log.
Json governance_summary(const json::Value& args, const ToolContext& context,
                        const std::function<std::ostream&()>& warnings);

// The last ten non-blank lines of the audit log at `log`, oldest first, each
// kept when it is JSON; [] when the file cannot be read as UTF-8 text.
Json audit_tail(const std::filesystem::path& log);

}  // namespace tolvar::app::mcp
