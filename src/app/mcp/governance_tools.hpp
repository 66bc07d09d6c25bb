#pragma once

// The governance tools of the MCP server: the write checks on one proposed
// file, the destructive-command guard on one shell command, and the
// project's governance posture. They judge and report; nothing is written.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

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

// The write floor, then the rule table under `policy` with every whole-server
// check applied to every file.
ToolOutput govern_file(const json::Value& args, const governance::GovernancePolicy& policy);

// The destructive-command guard; no policy switches it off.
ToolOutput govern_command(const json::Value& args);

// The project's opted-out clauses, paths and domains (its rules.toml read
// afresh, a broken one reported on `warnings`), the clause count and the
// tail of its tool-call audit log.
Json governance_summary(const json::Value& args, const ToolContext& context,
                        const std::function<std::ostream&()>& warnings);

// The last ten non-blank lines of the audit log at `log`, oldest first, each
// kept when it is JSON; [] when the file cannot be read as UTF-8 text.
Json audit_tail(const std::filesystem::path& log);

}  // namespace tolvar::app::mcp
