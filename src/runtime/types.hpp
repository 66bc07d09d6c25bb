#pragma once

// The request, reply and event types of the worker runtime: what a caller
// asks one producer (offline templates or a base CLI) and what comes back.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvar::runtime {

struct Message {
  std::string role;  // "user" or "assistant"
  std::string content;
  bool operator==(const Message&) const = default;
};

struct CompletionRequest {
  std::string model;  // may be empty; copied unchanged into the response
  std::vector<Message> messages;  // oldest first
  std::optional<std::string> system;
  std::optional<std::uint32_t> max_tokens;
  std::optional<float> temperature;
  // A question whose answer is text only: the base gets no tool that writes
  // or runs anything.
  bool read_only = false;
};

struct TokenUsage {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  bool operator==(const TokenUsage&) const = default;
};

// Adds token counts the way every producer folds them: capped at 2^32 - 1.
std::uint32_t saturating_sum(std::initializer_list<std::uint64_t> counts) noexcept;

struct CompletionResponse {
  std::string text;
  std::string provider;  // "offline", "claude-code-cli", "codex-cli", "opencode-cli"
  std::string model;
  TokenUsage usage;
};

struct BrainCapabilities {
  bool persistent_goal = false;
  bool streaming = false;
  bool reports_usage = false;
  bool realtime_governance = false;
  bool operator==(const BrainCapabilities&) const = default;
};

// One file change read from a tool call; `old_text` is empty for a whole-file write.
struct FileEdit {
  std::string path;
  std::string old_text;
  std::string new_text;
  bool operator==(const FileEdit&) const = default;
};

// What a streaming run hands to its sink while the producer works.
struct StreamEvent {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct ToolUse {
    std::string name;
    std::string summary;
    std::optional<FileEdit> edit;
    bool operator==(const ToolUse&) const = default;
  };
  struct ToolResult {
    std::string output;
    bool ok = true;
    bool operator==(const ToolResult&) const = default;
  };
  struct Warning {
    std::string text;
    bool operator==(const Warning&) const = default;
  };
  struct ThinkingStarted {
    bool operator==(const ThinkingStarted&) const = default;
  };
  struct Thinking {
    std::string text;
    bool operator==(const Thinking&) const = default;
  };

  std::variant<Text, ToolUse, ToolResult, Warning, ThinkingStarted, Thinking> value;
  bool operator==(const StreamEvent&) const = default;
};

}  // namespace tolvar::runtime
