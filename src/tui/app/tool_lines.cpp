/*
 * Writes the base's tool calls into the transcript and recognises a few kinds of text by their
 * wording. push_tool_start adds a running entry or counts one more lookup in a merged one, and
 * apply_tool_result later settles whichever tool entry is newest. No id links a result to its
 * call, so a result has to arrive before another entry is pushed. The newest entry decides whether
 * lookups merge; tool_batch_name and tool_batch_count mirror that batch in the App state.
 */
#include "tui/app/tool_lines.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/blank_text.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

// Lookups with these names share one entry as long as it stays the newest.
constexpr std::array<std::string_view, 4> kMergedLookups{"Read", "Grep", "Glob", "NotebookRead"};
// On success the output of these tools is not shown; a match count from Grep or Glob is looked for
// first.
constexpr std::array<std::string_view, 6> kQuietOnSuccess{"LS", "Read", "Glob", "Grep", "WebFetch", "NotebookRead"};

constexpr std::size_t kArgChars = 80;
constexpr std::size_t kPreviewChars = 200;
constexpr std::size_t kLongPreviewChars = 8192;
constexpr std::size_t kOrphanResultChars = 100;

// Both limits count bytes. A long answer is split into several entries, but an open code fence
// gets more room so that a block is less often cut in two.
constexpr std::size_t kStreamSplitBytes = 4000;
constexpr std::size_t kStreamFenceBytes = 24000;

// Tested in this order; the first hit decides.
constexpr std::array<std::string_view, 32> kInstallPhrases{
    "npm install",    "npm ci",         "npm run build",  "yarn install",     "yarn build",    "pnpm install",
    "pnpm build",     "pip install",    "poetry install", "cargo build",      "cargo test",    "cargo check",
    "go build",       "go mod download", "go test",       "mvn ",             "gradle",        "./gradlew",
    "make ",          "cmake",          "docker build",   "docker pull",      "docker compose", "bundle install",
    "composer install", "vite build",   "webpack",        "next build",       "tsc ",          "apt-get install",
    "brew install",   "playwright install"};

constexpr std::array<std::string_view, 11> kRateLimitPhrases{
    "rate limit", "rate-limit", "429",      "529",         "overloaded",    "retry",
    "retrying",   "too many requests", "capacity", "temporarily", "server is busy"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& set) {
  for (std::string_view entry : set)
    if (entry == name) return true;
  return false;
}

// Finds a phrase anywhere in the text, also inside a longer word. The phrases must be lower case,
// since only the text is lowered.
template <std::size_t N>
bool contains_any_lowered(std::string_view text, const std::array<std::string_view, N>& phrases) {
  const std::string lowered = text::to_lower_ascii(text);
  for (std::string_view phrase : phrases)
    if (lowered.find(phrase) != std::string::npos) return true;
  return false;
}

std::string first_chars(std::string_view text, std::size_t max_chars) {
  return std::string(text::truncate_chars(text, max_chars));
}

// Null when the newest entry is anything but a Host tool call, so text after a call shields it
// from later results. The pointer is for use before the next push.
ToolCall* newest_tool_call(App& app) {
  if (app.transcript.empty()) return nullptr;
  ChatMessage& newest = app.transcript.back();
  if (newest.role != ChatRole::Host) return nullptr;
  return std::get_if<ToolCall>(&newest.kind);
}

void push_tool_entry(App& app, ToolCall call) {
  push_entry(app, ChatMessage{.role = ChatRole::Host, .kind = std::move(call), .collapsed = false});
}

// An odd number of lines opening with ``` or ~~~ (after leading white space).
bool inside_open_fence(std::string_view text) {
  bool open = false;
  std::size_t start = 0;
  // The last line has no line feed after it; there start becomes size + 1 and ends the loop.
  // "```cpp\nint a;" comes out open, and a further "\n```" closes it.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text::trim_start(text.substr(start, end - start));
    if (line.starts_with("```") || line.starts_with("~~~")) open = !open;
    start = end + 1;
  }
  return open;
}

}  // namespace

void push_tool_start(App& app, std::string_view name, std::string_view arg) {
  if (!is_one_of(name, kMergedLookups)) {
    // Any other tool ends the batch; its own entry is not merged, so a lookup after it opens a new
    // one.
    app.tool_batch_name.reset();
    push_tool_entry(app, ToolCall{.name = std::string(name),
                                  .arg = first_chars(arg, kArgChars),
                                  .status = ToolStatus::Running,
                                  .result = std::nullopt,
                                  .merged = false,
                                  .count = 1,
                                  .collapsed = false});
    return;
  }
  // The entry keeps the name of the lookup that opened it, while count and label grow. Three Reads
  // in a row give one entry with count 3.
  if (ToolCall* batch = newest_tool_call(app); batch != nullptr && batch->merged) {
    if (batch->count < std::numeric_limits<std::uint32_t>::max()) ++batch->count;
    batch->arg = batch_label(app.lang, batch->count);
    // The entry is running again, so the result of the previous lookup is dropped and the fold
    // opened.
    batch->result.reset();
    batch->collapsed = false;
    batch->status = ToolStatus::Running;
    app.tool_batch_name = std::string(name);
    app.tool_batch_count = batch->count;
    return;
  }
  app.tool_batch_name = std::string(name);
  app.tool_batch_count = 1;
  push_tool_entry(app, ToolCall{.name = std::string(name),
                                .arg = batch_label(app.lang, 1),
                                .status = ToolStatus::Running,
                                .result = std::nullopt,
                                .merged = true,
                                .count = 1,
                                .collapsed = false});
}

void apply_tool_result(App& app, bool ok, std::string_view result) {
  if (ToolCall* call = newest_tool_call(app)) {
    call->status = ok ? ToolStatus::Ok : ToolStatus::Fail;
    // With process logs on, Bash output is kept up to 8192 characters and stays unfolded; other
    // results are cut to 200 and folded on success.
    const bool long_preview = app.show_process_logs && call->name == "Bash";
    const std::size_t limit = long_preview ? kLongPreviewChars : kPreviewChars;
    const bool fold = !long_preview;
    const std::string preview = first_chars(result, limit);

    // A merged entry shows a match count or nothing, and it stays open for more lookups, so the
    // batch fields are kept. A batch opened by Read has no count to show.
    if (call->merged) {
      call->result = match_count_summary(app.lang, call->name, preview);
      call->collapsed = fold && ok;
      app.tool_batch_name = call->name;
      app.tool_batch_count = call->count;
      return;
    }
    // Tried before the quiet list, as Grep and Glob are in it too and would lose their count.
    if (std::optional<std::string> summary = match_count_summary(app.lang, call->name, preview)) {
      call->result = std::move(summary);
      call->collapsed = fold && ok;
    } else if (ok && is_one_of(call->name, kQuietOnSuccess)) {
      call->result.reset();
      call->collapsed = fold;
    } else {
      call->result = is_blank(preview) ? std::nullopt : std::optional<std::string>(preview);
      // A failure is left unfolded so that its message can be seen.
      call->collapsed = ok && fold;
    }
    app.tool_batch_name.reset();
    app.tool_batch_count = 0;
    return;
  }

  // The diff card already shows the edit, so its success adds no line. A failed edit goes on and
  // gets a "[fail]" line.
  if (ok && !app.transcript.empty() && std::holds_alternative<FileDiff>(app.transcript.back().kind)) return;
  const std::string preview = first_chars(result, kOrphanResultChars);
  if (is_blank(preview)) return;
  push_message(app, ChatRole::Host, std::string("  ") + (ok ? "[ok]" : "[fail]") + " " + preview);
}

// Takes the first run of digits that fits 64 bits: "Found 12 matches in 3 files" gives 12. A
// longer run is skipped and the search goes on behind it; a text without digits gives none.
// apply_tool_result passes the cut preview, so a number beyond the cut is not seen.
std::optional<std::string> match_count_summary(i18n::Lang lang, std::string_view tool, std::string_view result) {
  std::optional<std::uint64_t> number;
  std::size_t pos = 0;
  while (pos < result.size() && !number) {
    if (result[pos] < '0' || result[pos] > '9') {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < result.size() && result[end] >= '0' && result[end] <= '9') ++end;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(result.data() + pos, result.data() + end, value);
    if (ec == std::errc()) number = value;
    pos = end;
  }
  if (!number || (tool != "Grep" && tool != "Glob")) return std::nullopt;
  return i18n::t_args_in(lang, "tui.tool.matches", {std::to_string(*number)});
}

std::string batch_label(i18n::Lang lang, std::uint32_t count) {
  return i18n::t_args_in(lang, "tui.tool.batch", {std::to_string(count)});
}

// Some phrases end in a space to match a command with arguments: "make all" counts, "makefile"
// does not.
bool is_install_command(std::string_view command) { return contains_any_lowered(command, kInstallPhrases); }

bool is_rate_limit_text(std::string_view text) { return contains_any_lowered(text, kRateLimitPhrases); }

bool can_extend_streamed_text(const ChatMessage& newest) {
  if (newest.role != ChatRole::Host) return false;
  const auto* text = std::get_if<std::string>(&newest.kind);
  if (text == nullptr || text->size() >= kStreamFenceBytes) return false;
  // The fence scan reads the whole text, so it runs only from 4000 bytes on. At that size without
  // an open fence the answer moves to a new entry.
  return text->size() < kStreamSplitBytes || inside_open_fence(*text);
}

void append_line(std::string& text, std::string_view line) {
  text += '\n';
  text += line;
}

}  // namespace tolvar::tui
