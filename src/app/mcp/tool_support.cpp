/*
 * Reads tool arguments, settles which directory a tool works in and renders its answer.
 * tool_project_root returns whatever path it is given, so project_root_refusal has to be asked
 * before that path is used.
 */
#include "app/mcp/tool_support.hpp"

#include "core/text.hpp"

namespace tolvar::app::mcp {

std::optional<std::string> text_argument(const json::Value& args, std::string_view name) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find(std::string(name));
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string text_argument_or_empty(const json::Value& args, std::string_view name) {
  return text_argument(args, name).value_or(std::string());
}

std::filesystem::path tool_project_root(const json::Value& args, const ToolContext& context) {
  if (const std::optional<std::string> root = text_argument(args, "project_root")) {
    const std::string_view trimmed = text::trim(*root);
    // An absolute argument replaces the server's directory in this join: with cwd /work/app, "sub"
    // gives /work/app/sub but "/etc" gives /etc.
    if (!trimmed.empty()) return context.cwd / std::filesystem::path(std::string(trimmed));
  }
  return context.cwd;
}

namespace {

// The path with links and ".." resolved as far as it exists.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

// Compares whole components, not characters: /work/app2 is outside /work/app, because "app2"
// differs from "app", though the text has that prefix.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> project_root_refusal(const json::Value& args, const ToolContext& context) {
  // Both sides are resolved the same way, so a link or ".." that leads out of the project shows up
  // as outside.
  const std::filesystem::path root = resolved(context.cwd);
  const std::filesystem::path asked = resolved(tool_project_root(args, context));
  if (lies_within(asked, root)) return std::nullopt;
  return "Error: project_root `" + asked.string() + "` lies outside this server's project `" + root.string() +
         "`. The tools act only on the project the server runs in and the folders below it; start `tolvar mcp "
         "serve` in that project to work on it.";
}

std::string tool_json_text(const Json& value) {
  try {
    // Bytes that are not UTF-8 become U+FFFD instead of making dump throw.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "{}";
  }
}

}  // namespace tolvar::app::mcp
