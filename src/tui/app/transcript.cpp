/*
 * Holds the transcript to a fixed length, settles entries that are still open, and turns entries
 * into text. Additions go through push_entry, which drops the oldest entries, so an index kept
 * elsewhere may come to name another entry and finish_thinking_entry checks before it writes.
 * settle_team_review reports the verdicts and then calls clear_block_state, which aborts
 * unfinished calls and empties the block's state. tool_badge yields the text of one entry, and the
 * plain-text printout is built from it.
 */
#include "tui/app/transcript.hpp"

#include <cstdio>
#include <fmt/format.h>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/blank_text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui {

namespace txt = tolvar::text;

namespace {

// Says what a call is doing, by exact tool name; a name not listed gives "[auto]".
std::string_view running_badge(std::string_view tool) {
  if (tool == "Read" || tool == "NotebookRead") return "[read]";
  if (tool == "Edit" || tool == "Write" || tool == "NotebookEdit") return "[write]";
  if (tool == "Bash") return "[run]";
  if (tool == "Grep" || tool == "Glob") return "[search]";
  if (tool == "Task" || tool == "Agent") return "[agent]";
  if (tool == "WebFetch" || tool == "WebSearch") return "[web]";
  return "[auto]";
}

// A settled call shows its outcome, a queued or running one the kind of work.
std::string_view status_badge(const ToolCall& call) {
  switch (call.status) {
    case ToolStatus::Ok: return "[ok]";
    case ToolStatus::Fail: return "[fail]";
    case ToolStatus::Aborted: return "[aborted]";
    case ToolStatus::Queued:
    case ToolStatus::Running: break;
  }
  return running_badge(call.name);
}

std::string_view role_prefix(ChatRole role) {
  switch (role) {
    case ChatRole::You: return "› ";
    case ChatRole::Tolvar: return "Tolvar: ";
    case ChatRole::Host: return "";
    case ChatRole::Gate: return "GATE: ";
    case ChatRole::System: return "· ";
    case ChatRole::Error: return "! ";
  }
  return "";
}

// Seconds with one decimal, from whole seconds plus the fraction.
std::string elapsed_seconds(Instant since, Instant now) {
  // A start that lies ahead of now counts as zero, so the text is never negative. 1234
  // milliseconds give "1.2s".
  const auto elapsed = now > since ? now - since : Instant::duration::zero();
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return fmt::format("{:.1f}s", seconds);
}

}  // namespace

void push_entry(App& app, ChatMessage entry) {
  app.transcript.push_back(std::move(entry));
  while (app.transcript.size() > kMaxTranscriptItems) app.transcript.pop_front();
}

void push_message(App& app, ChatRole role, std::string text) {
  push_entry(app, ChatMessage{.role = role, .kind = std::move(text), .collapsed = false});
}

// Ends a block: plan, review and handoff state go, while the transcript entries stay.
void clear_block_state(App& app) {
  app.plan_rows.clear();
  app.plan_expanded = false;
  app.plan_collapsed = false;
  app.plan_collapse_set = false;
  app.review_verdicts.clear();
  app.review_round_open = false;
  app.handoffs.clear();
  // A call still queued or running here would go on looking active after its block has ended, so
  // it is marked as aborted. Settled calls keep their outcome.
  for (ChatMessage& entry : app.transcript) {
    if (auto* call = std::get_if<ToolCall>(&entry.kind);
        call && (call->status == ToolStatus::Queued || call->status == ToolStatus::Running)) {
      call->status = ToolStatus::Aborted;
    }
  }
  app.tool_batch_name.reset();
}

void settle_team_review(App& app) {
  // Without verdicts no note is written. Two accepting seats, one blocking and one that did not
  // review give the counts 2 and 1.
  if (!app.review_verdicts.empty()) {
    // A seat that did not review is neither accepting nor blocking.
    std::size_t accept = 0;
    std::size_t blocking = 0;
    for (const auto& verdict : app.review_verdicts) {
      if (verdict.not_reviewed) continue;
      ++(verdict.accepts ? accept : blocking);
    }
    const std::string accept_text = std::to_string(accept);
    const std::string blocking_text = std::to_string(blocking);
    push_message(app, ChatRole::System,
                 i18n::t_args_in(app.lang, "plan.review.note.summary", {accept_text, blocking_text}));
  }
  // Must come after the note, because it empties the verdicts that were counted.
  clear_block_state(app);
}

void finish_thinking_entry(App& app, Instant now) {
  if (!app.thinking_active) return;
  // The state is cleared before the entry is looked up, so an entry that has left the transcript
  // cannot keep the reasoning open.
  app.thinking_active = false;
  const std::size_t position = app.thinking_entry;
  const std::optional<Instant> since = std::exchange(app.thinking_since, std::nullopt);

  std::string headline(i18n::t_in(app.lang, "status.thinking"));
  // With a known start the headline ends in the time taken, as in " · 4.2s"; otherwise a check
  // mark stands in its place.
  headline += since ? " · " + elapsed_seconds(*since, now) : std::string(" ✓");

  if (position >= app.transcript.size()) return;
  ChatMessage& entry = app.transcript[position];
  auto* text = std::get_if<std::string>(&entry.kind);
  // The index may now name another entry; its text must not be overwritten.
  if (entry.role != ChatRole::System || text == nullptr || !txt::trim_start(*text).starts_with("[thinking]")) return;

  const std::size_t newline = text->find('\n');
  const std::string_view tail =
      newline == std::string::npos ? std::string_view{} : std::string_view(*text).substr(newline + 1);
  // Reasoning below the first line is kept under the new headline, with its badge, and folded. An
  // entry without any becomes the bare headline. The tail is a view into the old text, so the new
  // string is built in full before it is assigned.
  if (newline != std::string::npos && !is_blank(tail)) {
    *text = "[thinking] " + headline + "\n" + std::string(tail);
    entry.collapsed = true;
  } else {
    *text = std::move(headline);
  }
}

void invalidate_layout_cache(App& app) {
  // The renderer drops the streamed reply's settled lines at its next frame.
  ++app.stream_generation;
}

// A text entry gives its whole text, line feeds included; a diff or a call gives a line built from
// its fields, such as "[ok] Bash npm ci — done".
std::string tool_badge(const ChatMessage& entry) {
  if (const auto* text = std::get_if<std::string>(&entry.kind)) return *text;
  if (const auto* diff = std::get_if<FileDiff>(&entry.kind)) {
    return fmt::format("[edit] {} (+{} -{})", diff->path, diff->added, diff->removed);
  }
  const auto& call = std::get<ToolCall>(entry.kind);
  std::string line = fmt::format("{} {}", status_badge(call), call.name);
  // A count of 1 is the ordinary case and is left out.
  if (call.count >= 2) line += fmt::format(" ({})", call.count);
  if (!call.arg.empty()) line += " " + call.arg;
  if (call.result && !is_blank(*call.result)) line += " — " + *call.result;
  return line;
}

std::string transcript_plain_text(const std::deque<ChatMessage>& transcript) {
  std::string out;
  for (const ChatMessage& entry : transcript) {
    // Printed after the alternate screen is gone, straight to the terminal:
    // an escape sequence in a command's output or a saved chat would act
    // there (set the title, write the clipboard, clear the screen).
    const std::string line = toolkit::printable_lines(tool_badge(entry));
    // Line feeds at the end are dropped, as the loop below ends each line itself and would print
    // them as empty lines.
    const std::string_view text = txt::trim_end(line);
    if (is_blank(text)) continue;
    // The previous entry already ended its line, so this adds one empty line between entries.
    if (!out.empty()) out += '\n';
    // The prefix stands before the first line only; further lines of the entry start at the
    // margin.
    out += role_prefix(entry.role);
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      out += text.substr(start, end - start);
      out += '\n';
      start = end + 1;
    }
  }
  if (is_blank(out)) return {};
  return out;
}

void print_transcript(const std::deque<ChatMessage>& transcript) {
  const std::string text = transcript_plain_text(transcript);
  // An empty transcript prints nothing, not even the leading line feed that sets the text apart
  // from earlier terminal output.
  if (text.empty()) return;
  const std::string framed = "\n" + text;
  (void)std::fwrite(framed.data(), 1, framed.size(), stdout);
  (void)std::fflush(stdout);
}

}  // namespace tolvar::tui
