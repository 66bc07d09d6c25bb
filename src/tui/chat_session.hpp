#pragma once

// The conversations the terminal UI keeps per project, one JSON document
// each under `.tolvar/chat/<id>.json`: the conversation exchanged with the
// base (replayed to it as context) and the transcript as the user saw it.
// The conversation is read strictly; a transcript item that cannot be read
// is dropped on its own, and a transcript with none left is rebuilt from
// the conversation when the chat is reopened.

#include <array>
#include <cstdint>
#include <filesystem>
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
  bool operator==(const ChatMessage&) const = default;

  static constexpr std::string_view json_name = "ChatMessage";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("role", &ChatMessage::role, json::kRequired), field("kind", &ChatMessage::kind, json::kRequired),
                           field("collapsed", &ChatMessage::collapsed, json::kRequired));
  }
};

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

struct ChatSession {
  std::string id;
  std::string updated_at;  // "%Y-%m-%dT%H:%M:%SZ"
  std::string backend;
  std::optional<std::string> base_session_id;
  std::vector<Message> messages;
  std::optional<std::vector<ChatMessage>> display;  // none: rebuild from `messages`
  bool operator==(const ChatSession&) const = default;

  static constexpr std::string_view json_name = "ChatSession";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("id", &ChatSession::id, json::kRequired), field("updated_at", &ChatSession::updated_at),
                           field("backend", &ChatSession::backend),
                           field("base_session_id", &ChatSession::base_session_id),
                           field("messages", &ChatSession::messages, json::kRequired), field("display", &ChatSession::display));
  }
};

struct ChatSessionSummary {
  std::string id;
  std::string updated_at;
  std::size_t message_count = 0;
  std::string preview;
  bool operator==(const ChatSessionSummary&) const = default;
};

inline constexpr std::size_t kMaxTranscriptItems = 1000;

std::filesystem::path chat_session_path(const std::filesystem::path& project_root, std::string_view id);

// One document, or the reader's description of what is wrong with it.
std::variant<ChatSession, std::string> parse_chat_session(std::string_view text);

// The document as the writer lays it out (two-space indentation, absent
// values as null, no line feed after the last brace).
std::string render_chat_session(const ChatSession& session);

// Writes `<id>.json` through `<id>.json.tmp-<pid>` and a rename; throws
// `Error` naming the failing step.
void save_chat_session(const std::filesystem::path& project_root, const ChatSession& session);

// Every readable session of the project, newest first; never fails.
std::vector<ChatSessionSummary> load_chat_sessions(const std::filesystem::path& project_root);

// The first user message with its white space runs made one space, cut to
// 48 characters and "…"; empty without one.
std::string chat_preview(const std::vector<Message>& messages);

// The transcript a reopened chat shows: the stored items (a tool row that
// was still queued or running shown as aborted) or, without any, one text
// item per message; at most the last 1000, then the restored divider.
std::vector<ChatMessage> restored_transcript(const ChatSession& session, std::string divider);

}  // namespace tolvar::tui
