/*
 * Reads what earlier sessions left on disk and turns it into the starting values and transcript
 * notes of the terminal UI. The file readers share one habit: a missing file, bad JSON or a value
 * of the wrong type yields a fallback rather than an error. The note builders take state that is
 * already loaded and append to the transcript in the order they run.
 */
#include "tui/launch/launch_state.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "agent/state/phase.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHistoryKept = 50;

// An unreadable file and a missing one look the same to the callers: both give none, while an
// empty file gives an empty string.
std::optional<std::string> read_text(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return std::move(read.bytes);
}

std::optional<std::vector<std::string>> json_string_array(const std::string& text) {
  // With exceptions switched off, malformed text comes back as a discarded value, which has to be
  // tested before use.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const auto& item : value) {
    // One element that is not a string rejects the whole array, so the caller treats the text as
    // plain lines.
    if (!item.is_string()) return std::nullopt;
    items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace

std::string launch_slug(const fs::path& root) {
  const std::string last = root.filename().string();
  // `filename()` is empty for "/" and for a path ending in a slash, so "/work/app/" gives
  // "project" where "/work/app" gives "app".
  if (last.empty() || !text::is_valid_utf8(last)) return "project";
  return last;
}

bool bell_enabled_from(std::optional<std::string_view> value) {
  if (!value) return true;
  const std::string word = text::to_lower_ascii(text::trim(*value));
  return word != "0" && word != "no" && word != "off" && word != "false";
}

bool animations_enabled_from(const std::optional<fs::path>& home, bool stdout_is_terminal) {
  // Tested before the file is read, so a saved `true` cannot turn animations on for redirected
  // output.
  if (!stdout_is_terminal) return false;
  if (!home) return true;
  const std::optional<std::string> text = read_text(*home / ".tolvar" / "settings.json");
  if (!text) return true;
  const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return true;
  const auto found = value.find("animations_enabled");
  if (found == value.end() || !found->is_boolean()) return true;
  return found->get<bool>();
}

std::vector<std::string> load_input_history(const fs::path& root) {
  const std::optional<std::string> text = read_text(root / ".tolvar" / "input-history.txt");
  if (!text) return {};
  std::optional<std::vector<std::string>> array = json_string_array(*text);
  std::vector<std::string> entries;
  if (array) {
    entries = std::move(*array);
  } else {
    for (const std::string_view line : text::split_lines(*text)) entries.emplace_back(line);
  }
  // The cut comes before empties are dropped: of 60 entries, 10 to 59 are looked at, and if 3 of
  // those are empty, 47 are returned.
  const std::size_t first = entries.size() > kHistoryKept ? entries.size() - kHistoryKept : 0;
  std::vector<std::string> kept;
  for (std::size_t i = first; i < entries.size(); ++i) {
    if (!entries[i].empty()) kept.push_back(std::move(entries[i]));
  }
  return kept;
}

std::vector<PhaseProgress> initial_phase_list() {
  std::vector<PhaseProgress> phases;
  for (std::uint8_t phase = 0; phase <= static_cast<std::uint8_t>(agent::state::Phase::Delivery); ++phase) {
    phases.push_back(PhaseProgress{.status = 0, .phase = phase});
  }
  return phases;
}

std::size_t push_resume_notes(App& app, const std::optional<agent::state::WorkflowState>& state,
                              const std::optional<agent::plan::Plan>& plan) {
  std::size_t pushed = 0;
  if (state) {
    // A run counts as finished only in the delivery phase with no gate open; an open gate wins
    // over the phase in the branch below.
    if (state->active_gate.empty() && state->phase == "delivery") {
      push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "session.completed", {state->requirement}));
      ++pushed;
    } else if (!state->active_gate.empty()) {
      push_message(app, ChatRole::System,
                   i18n::t_args_in(app.lang, "session.paused_at_gate", {state->active_gate, state->requirement}));
      ++pushed;
    } else if (!state->requirement.empty()) {
      push_message(app, ChatRole::System,
                   i18n::t_args_in(app.lang, "session.unfinished", {state->phase, state->requirement}));
      ++pushed;
    }
  }
  if (!plan || plan->steps.empty()) return pushed;
  using agent::plan::StepStatus;
  const auto& steps = plan->steps;
  const std::size_t done = static_cast<std::size_t>(
      std::count_if(steps.begin(), steps.end(), [](const auto& step) { return step.status == StepStatus::Done; }));
  // Past this point at least one step is not done, so the searches below must find one and `next`
  // can be dereferenced.
  if (done == steps.size()) return pushed;
  // The active step is preferred even when an earlier one is still open; without an active step,
  // the first unfinished one is named.
  auto next = std::find_if(steps.begin(), steps.end(), [](const auto& step) { return step.status == StepStatus::Active; });
  if (next == steps.end()) {
    next = std::find_if(steps.begin(), steps.end(), [](const auto& step) { return step.status != StepStatus::Done; });
  }
  // A title of nothing but spaces would leave the note without a name, so the step's id stands in.
  const std::string label = text::trim(next->title).empty() ? next->id : next->title;
  const std::string done_text = std::to_string(done);
  const std::string total_text = std::to_string(steps.size());
  push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "session.resume_goal", {label, done_text, total_text}));
  return pushed + 1;
}

void push_codex_sandbox_note(App& app, std::string_view sandbox_mode) {
  if (sandbox_mode == "danger-full-access") {
    push_message(app, ChatRole::Error, std::string(i18n::t_in(app.lang, "codex.sandbox.danger_warning")));
  } else {
    push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, "codex.sandbox.windows_hint")));
  }
}

}  // namespace tolvar::tui
