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
#include "tui/app/chat_message.hpp"

namespace tolvar::tui {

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

std::filesystem::path chat_session_path(const std::filesystem::path& project_root, std::string_view id);

// One document, or the reader's description of what is wrong with it.
std::variant<ChatSession, std::string> parse_chat_session(std::string_view text);

// The document as the writer lays it out (two-space indentation, absent
// values as null, no line feed after the last brace).
std::string render_chat_session(const ChatSession& session);

// Writes `<id>.json` through `<id>.json.tmp-<pid>` and a rename; throws
// `Error` naming the failing step.
void save_chat_session(const std::filesystem::path& project_root, const ChatSession& session);

// The saved session `id`, or none when the id is not one plain name or the
// file is missing or unreadable.
std::optional<ChatSession> read_chat_session(const std::filesystem::path& project_root, std::string_view id);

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
