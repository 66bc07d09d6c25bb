#pragma once

// One entry of the transcript the terminal UI shows, as everything that
// writes, draws, prints or saves the conversation shares it. The field and
// variant names are those the saved-chat documents carry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::tui {

enum class ChatRole : std::uint8_t { You, Tolvar, Host, Gate, System, Error };
enum class ToolStatus : std::uint8_t { Queued, Running, Ok, Fail, Aborted };

constexpr auto json_enum_names(ChatRole) {
  using P = std::pair<ChatRole, std::string_view>;
  return std::array{P{ChatRole::You, "You"},       P{ChatRole::Tolvar, "Tolvar"}, P{ChatRole::Host, "Host"},
                    P{ChatRole::Gate, "Gate"},     P{ChatRole::System, "System"}, P{ChatRole::Error, "Error"}};
}
constexpr auto json_enum_names(ToolStatus) {
  using P = std::pair<ToolStatus, std::string_view>;
  return std::array{P{ToolStatus::Queued, "Queued"}, P{ToolStatus::Running, "Running"}, P{ToolStatus::Ok, "Ok"},
                    P{ToolStatus::Fail, "Fail"}, P{ToolStatus::Aborted, "Aborted"}};
}

struct ToolCall {
  std::string name;
  std::string arg;
  ToolStatus status = ToolStatus::Queued;
  std::optional<std::string> result;
  bool merged = false;       // a batch row gathering consecutive file inspections
  std::uint32_t count = 0;   // the calls a batch row gathered
  bool collapsed = false;
  bool operator==(const ToolCall&) const = default;

  static constexpr std::string_view json_name = "ToolCall";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("name", &ToolCall::name, json::kRequired), field("arg", &ToolCall::arg, json::kRequired),
                           field("status", &ToolCall::status, json::kRequired), field("result", &ToolCall::result),
                           field("merged", &ToolCall::merged, json::kRequired), field("count", &ToolCall::count, json::kRequired),
                           field("collapsed", &ToolCall::collapsed, json::kRequired));
  }
};

struct DiffLine {
  std::string tag;  // "+", "-" or " "
  std::optional<std::uint32_t> line_no;
  std::string text;
  std::vector<std::vector<std::uint64_t>> changed;  // [start, end) byte pairs into `text`
  bool operator==(const DiffLine&) const = default;

  static constexpr std::string_view json_name = "DiffLine";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("tag", &DiffLine::tag, json::kRequired), field("line_no", &DiffLine::line_no),
                           field("text", &DiffLine::text, json::kRequired), field("changed", &DiffLine::changed, json::kRequired));
  }
};

struct DiffHunk {
  std::vector<DiffLine> lines;
  bool operator==(const DiffHunk&) const = default;

  static constexpr std::string_view json_name = "DiffHunk";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("lines", &DiffHunk::lines, json::kRequired));
  }
};

struct FileDiff {
  std::string path;
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  std::vector<DiffHunk> hunks;
  bool collapsed = false;
  bool operator==(const FileDiff&) const = default;

  static constexpr std::string_view json_name = "FileDiff";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("path", &FileDiff::path, json::kRequired), field("added", &FileDiff::added, json::kRequired),
                           field("removed", &FileDiff::removed, json::kRequired), field("hunks", &FileDiff::hunks, json::kRequired),
                           field("collapsed", &FileDiff::collapsed, json::kRequired));
  }
};

// "Text", "Tool" or "Diff".
using MessageBody = std::variant<std::string, ToolCall, FileDiff>;

struct ChatMessage {
  ChatRole role = ChatRole::System;
  MessageBody kind;
  bool collapsed = false;
  // Shown in this session only, never saved with the chat: the notes a start
  // or a restore adds (the restored divider, where the last run stopped),
  // which would otherwise pile up in the saved chat with every start.
  bool unsaved = false;
  bool operator==(const ChatMessage&) const = default;

  static constexpr std::string_view json_name = "ChatMessage";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("role", &ChatMessage::role, json::kRequired), field("kind", &ChatMessage::kind, json::kRequired),
                           field("collapsed", &ChatMessage::collapsed, json::kRequired));
  }
};

// One message of the conversation exchanged with the base.
struct Message {
  std::string role;  // "user", "assistant", or as the base gave it
  std::string content;
  bool operator==(const Message&) const = default;

  static constexpr std::string_view json_name = "Message";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("role", &Message::role, json::kRequired), field("content", &Message::content, json::kRequired));
  }
};

// The transcript keeps the newest thousand entries.
inline constexpr std::size_t kMaxTranscriptItems = 1000;

}  // namespace tolvar::tui
