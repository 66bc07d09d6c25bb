#pragma once

// The arguments of one tool call of the base, as its hook reports them.

#include <optional>
#include <string>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::records {

// One hunk of a multi-edit tool call; every other member of a hunk is passed over.
struct EditHunk {
  std::optional<std::string> new_string;

  static constexpr std::string_view json_name = "EditHunk";
  static constexpr auto json_fields() { return std::make_tuple(json::field("new_string", &EditHunk::new_string)); }
};

// Where a tool put its file path, its new text or its shell command. Which of
// the text fields counts is decided by the hook logic, not here.
struct ToolInput {
  std::optional<std::string> file_path;
  std::optional<std::string> content;
  std::optional<std::string> new_string;
  std::vector<EditHunk> edits;
  std::optional<std::string> new_source;
  std::optional<std::string> notebook_path;
  std::optional<std::string> command;
  std::optional<std::string> cmd;
  std::optional<std::string> script;

  static constexpr std::string_view json_name = "ToolInput";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("file_path", &ToolInput::file_path), field("content", &ToolInput::content),
                           field("new_string", &ToolInput::new_string), field("edits", &ToolInput::edits),
                           field("new_source", &ToolInput::new_source),
                           field("notebook_path", &ToolInput::notebook_path), field("command", &ToolInput::command),
                           field("cmd", &ToolInput::cmd), field("script", &ToolInput::script));
  }
};

}  // namespace tolvar::records
