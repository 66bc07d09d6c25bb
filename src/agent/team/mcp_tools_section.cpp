/*
 * Turns the server table of a project's `.mcp.json` into a Markdown list. The file passes through
 * read_project_text and the JSON parser, and describe_server then reduces each entry to one line
 * of text. A file of the wrong shape ends in empty text, while a server entry of the wrong shape
 * is still listed with a plain note.
 */
#include "agent/team/mcp_tools_section.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/team/project_text.hpp"
#include "core/json/reader.hpp"

namespace tolvar::agent::team {

namespace {

// How the base reaches one server: its command line, else its URL, else a
// plain note that it is configured.
std::string describe_server(const json::Value& server) {
  if (server.is_object()) {
    // A command takes precedence when an entry has a URL as well. Only a string counts; any other
    // type falls through to the URL.
    if (const auto command = server.find("command"); command != server.end() && command->is_string()) {
      std::string joined;
      if (const auto args = server.find("args"); args != server.end() && args->is_array()) {
        for (const auto& arg : *args) {
          // Arguments that are not strings are left out: "npx" with ["-y", 3, "srv"] reads "npx -y
          // srv". The parts are joined without quoting, so the line is for reading, not for a
          // shell.
          if (!arg.is_string()) continue;
          if (!joined.empty()) joined += ' ';
          joined += arg.get<std::string>();
        }
      }
      return command->get<std::string>() + ' ' + joined;
    }
    if (const auto url = server.find("url"); url != server.end() && url->is_string()) return url->get<std::string>();
  }
  return "(configured)";
}

}  // namespace

std::string render_mcp_tools_section(const std::filesystem::path& project_root) {
  const std::optional<std::string> text = read_project_text(project_root / ".mcp.json");
  if (!text) return {};
  const std::optional<json::Value> document = json::parse_value(*text);
  if (!document || !document->is_object()) return {};
  const auto servers = document->find("mcpServers");
  if (servers == document->end() || !servers->is_object() || servers->empty()) return {};

  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& [name, server] : servers->items()) lines.emplace_back(name, describe_server(server));
  // Sorting by name keeps the section independent of the order in which the JSON object yields its
  // members.
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string out =
      "\n## Available MCP tools\n\n"
      "The following MCP servers are configured and available. Use them when appropriate:\n\n";
  for (const auto& [name, description] : lines) out += "- **" + name + "**: " + description + "\n";
  out += "\n";
  return out;
}

}  // namespace tolvar::agent::team
