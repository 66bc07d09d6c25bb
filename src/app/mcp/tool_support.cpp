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
    if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
  }
  return context.cwd;
}

std::string tool_json_text(const Json& value) {
  try {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "{}";
  }
}

}  // namespace tolvar::app::mcp
