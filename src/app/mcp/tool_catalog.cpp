/*
 * Builds the JSON that describes the tools to a client. tool_catalog lists them in a fixed order
 * and hands each one's name, help text and arguments to tool_spec, which wraps them in a JSON
 * Schema object. The result is built anew on each call and shares no state. Argument names written
 * here must equal those the tools look up, such as `project_root` in tool_project_root.
 */
#include "app/mcp/tool_catalog.hpp"

#include <initializer_list>
#include <utility>

namespace tolvar::app::mcp {

namespace {

// Views only: they point at string literals, and the list holding them lasts just for the
// tool_spec call, which copies the texts into the JSON.
struct ArgumentSpec {
  std::string_view name;
  std::string_view description;
};

constexpr std::string_view kProjectRootHelp = "Project root directory. Defaults to the server's current directory.";

// `arguments_required` covers all of a tool's arguments or none. With true, govern_file gets
// `required` as ["file_path", "content"], in the order given; with false, plan_status gets no
// `required` key at all. A tool that mixes both kinds would need a flag per argument.
Json tool_spec(std::string_view name, std::string_view description, std::initializer_list<ArgumentSpec> arguments,
               bool arguments_required) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const ArgumentSpec& argument : arguments) {
    // Each brace pair of a text and a value becomes a member, so the whole is an object and not an
    // array.
    properties[std::string(argument.name)] = Json{{"description", argument.description}, {"type", "string"}};
    required.push_back(argument.name);
  }
  Json schema = Json{{"properties", std::move(properties)}, {"type", "object"}};
  if (arguments_required) schema["required"] = std::move(required);
  return Json{{"description", description}, {"inputSchema", std::move(schema)}, {"name", name}};
}

}  // namespace

Json tool_catalog() {
  Json tools = Json::array();
  // Both arguments are required: the content is only proposed, so the caller has to send it along
  // with the path.
  tools.push_back(tool_spec(
      "govern_file",
      "Run Tolvar governance rules on a file's proposed content. Returns whether the content passes or is blocked, "
      "with the firing clause and a fix suggestion. Call BEFORE writing a file to a user's project.",
      {{"file_path", "The target file path (relative to project root)."},
       {"content", "The proposed file content to check."}},
      true));
  tools.push_back(tool_spec("govern_command",
                            "Run Tolvar's dangerous-command guard (QK-SEC-002) on a shell command before executing "
                            "it. Returns whether the command is safe to run.",
                            {{"command", "The shell command to check."}}, true));
  // The root may be left out: tool_project_root falls back to the server's directory when it is
  // absent or blank.
  tools.push_back(tool_spec(
      "plan_status",
      "Read Tolvar's owned, persisted build plan (`.tolvar/plan.json`) for a project: the dependency-DAG steps with "
      "their seat, kind, acceptance criterion and status, plus progress, risks and open questions. Read-only. "
      "Returns `has_plan:false` when no plan exists.",
      {{"project_root", kProjectRootHelp}}, false));
  tools.push_back(tool_spec(
      "contract_check",
      "Cross-check the project's real frontend fetch/axios calls against the API contract parsed from "
      "`output/<slug>-architecture.md` (QK-CODE-003). Returns the endpoint count, call count, alignment flag and "
      "any violations (undeclared_call / method_mismatch). Read-only analysis \xE2\x80\x94 never mutates the "
      "workspace.",
      {{"project_root", kProjectRootHelp},
       {"slug",
        "Project slug selecting `output/<slug>-architecture.md`. Optional \xE2\x80\x94 auto-detected from the "
        "output/ directory when omitted."}},
      false));
  tools.push_back(tool_spec(
      "lessons_recall",
      "Recall recorded pitfalls + corrective strategies from Tolvar's self-evolving memory for a project. "
      "Optionally filter by a free-text query; on-stack pitfalls (matching the project's dependency fingerprint) "
      "surface too. Returns each pitfall's signature, hit count, fix-lifecycle status, recorded fix and "
      "already-tried-but-failed fixes, plus validated success patterns. Read-only.",
      {{"project_root", kProjectRootHelp},
       {"query",
        "Free-text query to filter pitfalls by (title / signature / fix / tech-stack context). Optional \xE2\x80\x94 "
        "omit to get the worst-first top pitfalls."}},
      false));
  tools.push_back(tool_spec(
      "governance_summary",
      "Summarise the project's active governance posture: the total governance clause count, the "
      "clauses/paths/domains the project has opted out of (`.tolvar/rules.toml`), and the tail of the tool-call "
      "audit trail (`.tolvar/audit/tool-calls.jsonl`). Read-only.",
      {{"project_root", kProjectRootHelp}}, false));
  return tools;
}

}  // namespace tolvar::app::mcp
