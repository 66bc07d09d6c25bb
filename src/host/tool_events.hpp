#pragma once

// Tool calls in a base's streamed output, as one-line `ToolUse` events.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/types.hpp"

namespace tolvar::host {

// The one-line detail of a Claude Code tool call (the file it reads, the
// command it runs, ...); empty without an input.
std::string tool_detail(std::string_view name, const nlohmann::json* input);

// The `ToolUse` event of a Claude Code "tool_use" content block.
runtime::StreamEvent claude_tool_use_event(const nlohmann::json& block);

// The file edit of a Codex file change that creates a file with content.
std::optional<runtime::FileEdit> codex_file_edit(const nlohmann::json& item, std::string_view kind,
                                                 const std::string& path);

// The event of one Codex exec output object ("item.completed" items only).
std::optional<runtime::StreamEvent> codex_item_event(const nlohmann::json& object);

}  // namespace tolvar::host
