#pragma once

// The read-only project-state tools of the MCP server: the persisted plan,
// the frontend's API calls against the architecture contract, and the
// recorded lessons. A missing file is an answer of its own, never an error.

#include <optional>
#include <string>
#include <string_view>

#include "app/mcp/tool_support.hpp"

namespace tolvar::app::mcp {

// `.tolvar/plan.json`: the steps, progress, risks and open questions.
Json plan_status(const json::Value& args, const ToolContext& context);

// `output/<slug>-architecture.md` against the frontend's calls. A given slug
// must be one plain name; without one, the first architecture document with
// content in the output directory is used.
Json contract_check(const json::Value& args, const ToolContext& context);

// The pitfalls (filtered by the query's words and the project's stack when
// either is there) and the validated patterns.
Json lessons_recall(const json::Value& args, const ToolContext& context);

}  // namespace tolvar::app::mcp
