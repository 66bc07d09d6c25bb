/*
 * Condenses earlier chat messages into one summary with a single model request. The messages are
 * joined into a transcript, cut to a limit and sent with a fixed prompt; the reply is trimmed and
 * cut in turn. The runtime comes from a builder passed in by the caller, and a standard exception
 * from the builder or the request becomes CompactionFailed.
 */
#include "tui/compaction/compact_conversation.hpp"

#include "agent/phases/advisory.hpp"
#include "core/text.hpp"
#include "host/factory.hpp"

namespace tolvar::tui {

namespace {

constexpr std::size_t kTranscriptChars = 12000;
constexpr std::size_t kCompactSummaryChars = 2400;
constexpr std::uint32_t kSummaryTokens = 900;

constexpr std::string_view kCompactionPrompt =
    "You are compacting the EARLY part of a developer<->assistant coding conversation so it fits the model's "
    "context window WITHOUT losing the facts that matter for continuing the work.\n"
    "Write a dense, factual summary under exactly these section headers, in this order; leave a section out only "
    "when it is truly empty:\n"
    "## Intent / Goal\n"
    "## Files & code touched\n"
    "## Key decisions\n"
    "## Errors & fixes\n"
    "## Pending tasks\n"
    "## Current work\n"
    "Rules: be specific (real file paths, function/type names, concrete decisions and values); never invent "
    "facts that are not in the conversation; no preamble, no closing remarks, no meta-commentary: output ONLY the "
    "sections. Write in the conversation's own language.";

}  // namespace

// Only the base and the project root vary; the other two arguments are fixed for every runtime
// built this way.
RuntimeBuilder base_runtime_builder() {
  return [](const std::optional<std::string>& base, const std::filesystem::path& root) {
    return host::build_brain(base, false, std::nullopt, root);
  };
}

std::string_view compaction_prompt() { return kCompactionPrompt; }

CompactionResult compact_conversation(const CompactionJob& job, const RuntimeBuilder& build, std::stop_token stop) {
  std::unique_ptr<runtime::Runtime> brain;
  try {
    brain = build(job.base, job.project_root);
  } catch (const std::exception&) {
    return CompactionFailed{};
  }
  // The null test must come first, since the next one uses the pointer. Fewer than two messages
  // are not worth a request and count as failed too.
  if (!brain || brain->is_offline() || job.messages.size() < 2) return CompactionFailed{};

  std::string transcript;
  for (const runtime::Message& message : job.messages) {
    // Gives "user: hi", a blank line, then "assistant: hello"; the blank line after the last
    // message is trimmed off below.
    transcript += message.role;
    transcript += ": ";
    transcript += message.content;
    transcript += "\n\n";
  }
  // The limit covers the conversation alone; the prompt and the lead-in sentence come on top.
  transcript = text::truncate_with_ellipsis(text::trim_end(transcript), kTranscriptChars);
  runtime::CompletionRequest request = agent::phases::single_user_message_request(
      "",
      agent::phases::PromptPair{std::string(kCompactionPrompt),
                                "Summarise this earlier conversation for context continuity:\n\n" + transcript},
      kSummaryTokens);
  std::string reply;
  try {
    // The stop token goes to this request only; building the runtime above does not see it.
    reply = brain->complete(std::move(request), std::move(stop)).text;
  } catch (const std::exception&) {
    return CompactionFailed{};
  }
  const std::string_view trimmed = text::trim(reply);
  // A blank reply is a failure, so the caller is not handed an empty summary in place of real
  // messages.
  if (trimmed.empty()) return CompactionFailed{};
  // The message count and generation come from the job, so the caller can tell which messages the
  // summary stands for.
  return CompactionDone{text::truncate_with_ellipsis(trimmed, kCompactSummaryChars), job.messages.size(), job.generation};
}

}  // namespace tolvar::tui
