/*
 * Keeps the slash commands as one constant table and answers what a typed line means: its verb and
 * arguments, the row the verb names, or the closest name when there is none. parse_slash_line
 * lower-cases the verb's ASCII letters, and the lookups rely on that because they compare exactly
 * and fold nothing themselves. Table order matters, since the earlier row wins both in the lookup
 * and in a suggestion. The pointers and views returned by the lookups refer to constants that live
 * as long as the program.
 */
#include "tui/completion/slash_table.hpp"

#include <algorithm>
#include <vector>

#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::tui {

namespace {

using G = SlashGroup;
using namespace std::string_view_literals;

// A row holds only a span over its aliases, so each array needs static storage; a temporary one
// would leave the span dangling. This empty array serves the rows that have no alias.
constexpr std::array<std::string_view, 0> kNoAliases{};
constexpr std::array kRewindAliases{"rollback-files"sv};
constexpr std::array kCheckpointAliases{"snapshot"sv};
constexpr std::array kCancelAliases{"abort"sv};
constexpr std::array kTasksAliases{"task"sv};
// Lower-casing touches ASCII letters only, so a Chinese alias is compared byte for byte as typed.
constexpr std::array kPitfallsAliases{"踩坑"sv};
constexpr std::array kConstitutionAliases{"charter"sv};
constexpr std::array kRunsAliases{"history-runs"sv};
constexpr std::array kLangAliases{"language"sv, "语言"sv, "語言"sv};
// `/guide` was the set-up's second name; `tolvar guide` is the tour, so
// the set-up is listed as `/setup` only and the old name still opens it.
constexpr std::array kSetupAliases{"reconfigure"sv, "guide"sv, "配置"sv, "設定"sv};
// The conversation's page was `/history`, a name `tolvar history` (the
// workflow snapshots) also has; the old name still opens it.
constexpr std::array kTranscriptAliases{"history"sv};
constexpr std::array kRedrawAliases{"repaint"sv};
constexpr std::array kHelpAliases{"?"sv, "commands"sv};
constexpr std::array kQuitAliases{"q"sv, "exit"sv};

constexpr std::optional<std::string_view> kNoHint;

// The hint and the aliases come last so that plain rows can omit them; a row with aliases but no
// hint has to pass kNoHint. The braces follow the field order of SlashCommand, which differs from
// the parameter order, so reordering the struct means changing this line too.
constexpr SlashCommand row(std::string_view name, G group, std::string_view help_key,
                           std::optional<std::string_view> hint = kNoHint,
                           std::span<const std::string_view> aliases = kNoAliases) {
  return SlashCommand{hint, name, aliases, help_key, group};
}

// The size must change together with the rows. One row too many does not compile, but one too few
// leaves an empty row at the end, whose empty name would match an empty verb.
const std::array<SlashCommand, 61> kTable{
    row("claude", G::Worker, "tui.cmd.claude"),
    row("codex", G::Worker, "tui.cmd.codex"),
    row("opencode", G::Worker, "tui.cmd.opencode"),
    row("offline", G::Worker, "tui.help.worker.offline"),
    row("sandbox", G::Worker, "tui.cmd.sandbox", "[read-only|workspace-write|danger-full-access]"),
    row("run", G::Pipeline, "tui.help.pipe.run", "[slug] <req>"),
    row("goal", G::Pipeline, "tui.cmd.goal", "<objective>"),
    row("quick", G::Pipeline, "tui.help.pipe.quick", "<task>"),
    row("plan", G::Pipeline, "tui.cmd.plan", "skip|add|veto|up|down <id>"),
    row("continue", G::Pipeline, "tui.help.pipe.continue"),
    row("revise", G::Pipeline, "tui.help.pipe.revise", "<txt>"),
    row("redo", G::Pipeline, "tui.help.pipe.redo", "[phase]"),
    row("rewind", G::Pipeline, "tui.help.pipe.rewind", "[id]", kRewindAliases),
    row("checkpoint", G::Pipeline, "tui.cmd.checkpoint", "[label]", kCheckpointAliases),
    row("cancel", G::Pipeline, "tui.cmd.cancel", kNoHint, kCancelAliases),
    row("tasks", G::Pipeline, "tui.cmd.tasks", "[stop|resume]", kTasksAliases),
    row("init", G::Pipeline, "tui.help.pipe.init"),
    row("adopt", G::Pipeline, "tui.cmd.adopt"),
    row("manual", G::Pipeline, "tui.help.pipe.manual"),
    row("auto", G::Pipeline, "tui.help.pipe.auto"),
    row("mode", G::Pipeline, "tui.cmd.mode", "plan|guarded|auto"),
    row("diff", G::Pipeline, "tui.help.pipe.diff", "[artifact]"),
    row("preview", G::Ship, "tui.help.ship.preview"),
    row("stop-preview", G::Ship, "tui.help.ship.stop_preview"),
    row("deploy", G::Ship, "tui.help.ship.deploy"),
    row("pr", G::Ship, "tui.help.ship.pr", "[create]"),
    row("export", G::Ship, "tui.help.ship.export"),
    row("design", G::Inspect, "tui.help.inspect.design", "<name>"),
    row("template", G::Inspect, "tui.help.inspect.template", "<name>"),
    row("status", G::Inspect, "tui.help.inspect.status"),
    row("pitfalls", G::Inspect, "tui.help.inspect.pitfalls", kNoHint, kPitfallsAliases),
    row("lessons", G::Inspect, "tui.cmd.lessons"),
    row("team", G::Inspect, "tui.cmd.team"),
    row("constitution", G::Inspect, "tui.cmd.constitution", kNoHint, kConstitutionAliases),
    row("runs", G::Inspect, "tui.help.inspect.runs", kNoHint, kRunsAliases),
    row("knowledge", G::Inspect, "tui.help.inspect.knowledge"),
    row("mcp", G::Inspect, "tui.help.inspect.mcp"),
    row("skill", G::Inspect, "tui.help.inspect.skill"),
    row("usage", G::Inspect, "tui.help.inspect.usage"),
    row("spec", G::Inspect, "tui.help.inspect.spec"),
    row("verify", G::Inspect, "tui.help.inspect.verify"),
    row("report", G::Inspect, "tui.help.inspect.report", "[--review]"),
    row("config", G::Inspect, "tui.help.inspect.config"),
    row("doctor", G::Inspect, "tui.help.inspect.doctor"),
    row("transcript", G::Inspect, "tui.help.inspect.history", kNoHint, kTranscriptAliases),
    row("sessions", G::Inspect, "tui.help.inspect.sessions"),
    row("resume", G::Inspect, "tui.help.inspect.resume", "<id>"),
    row("version", G::Inspect, "tui.help.inspect.version"),
    row("changelog", G::Inspect, "tui.help.inspect.changelog"),
    row("bug", G::Inspect, "tui.help.inspect.bug"),
    row("lang", G::System, "tui.cmd.lang", "[zh-CN|zh-TW|en]", kLangAliases),
    row("setup", G::System, "tui.cmd.setup", kNoHint, kSetupAliases),
    row("animations", G::System, "tui.cmd.animations"),
    row("mouse", G::System, "tui.cmd.mouse"),
    row("logs", G::System, "tui.cmd.logs"),
    row("questions", G::System, "tui.cmd.questions", "text|picker"),
    row("redraw", G::System, "tui.cmd.redraw", kNoHint, kRedrawAliases),
    row("compact", G::Session, "tui.help.edit.compact"),
    row("clear", G::Session, "tui.help.edit.clear"),
    row("help", G::Session, "tui.help.edit.help", kNoHint, kHelpAliases),
    row("quit", G::Session, "tui.help.edit.quit", kNoHint, kQuitAliases),
};

// Bad bytes are replaced before decoding, so any typed text can be measured. Distances then count
// characters: "语言" is two long, not six.
std::vector<char32_t> slash_code_points(std::string_view text) {
  const std::string valid = text::decode_utf8_lossy(text);
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < valid.size()) out.push_back(text::next_code_point(valid, pos));
  return out;
}

// The words of the hints that stand for what the user writes, by the key
// of their text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kHintWords{{
    {"slug", "tui.arg.slug"},
    {"req", "tui.arg.req"},
    {"objective", "tui.arg.objective"},
    {"task", "tui.arg.task"},
    {"txt", "tui.arg.txt"},
    {"phase", "tui.arg.phase"},
    {"id", "tui.arg.id"},
    {"label", "tui.arg.label"},
    {"artifact", "tui.arg.artifact"},
    {"name", "tui.arg.name"},
}};

}  // namespace

// Copies the hint and swaps a bracketed word for its translation only when everything between the
// brackets is a listed word. In "skip|add|veto|up|down <id>" just the id changes; "[stop|resume]"
// is not listed and stays. A new placeholder in the table therefore needs an entry in kHintWords
// to be translated.
std::string shown_args_hint(std::string_view hint, i18n::Lang lang) {
  std::string out;
  std::size_t at = 0;
  while (at < hint.size()) {
    const char open = hint[at];
    // A zero byte marks a character that opens no bracket.
    const char close = open == '<' ? '>' : open == '[' ? ']' : '\0';
    const std::size_t end = close ? hint.find(close, at + 1) : std::string_view::npos;
    // Plain characters, and an opening bracket that is never closed, are copied one at a time, so
    // the loop always advances.
    if (end == std::string_view::npos) {
      out.push_back(hint[at++]);
      continue;
    }
    const std::string_view word = hint.substr(at + 1, end - at - 1);
    const auto known = std::find_if(kHintWords.begin(), kHintWords.end(), [&](const auto& w) { return w.first == word; });
    out.push_back(open);
    out += known == kHintWords.end() ? word : i18n::t_in(lang, known->second);
    out.push_back(close);
    at = end + 1;
  }
  return out;
}

std::span<const SlashCommand> slash_commands() { return kTable; }

// Splits at the first white space: "/Run  fix login " gives the verb "run" and the arguments "fix
// login". Without white space the arguments stay empty, and white space straight after the slash
// leaves the verb empty.
SlashLine parse_slash_line(std::string_view line) {
  SlashLine parsed;
  const std::string_view body = line.starts_with('/') ? line.substr(1) : line;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t next = pos;
    const char32_t c = text::next_code_point(body, next);
    if (agent::state::is_white_space(c)) {
      // `next` already stands past the separator while `pos` still marks the end of the verb,
      // which is cut out after the loop.
      parsed.args = std::string(text::trim(body.substr(next)));
      break;
    }
    pos = next;
  }
  parsed.verb = text::to_lower_ascii(body.substr(0, pos));
  return parsed;
}

// Expects a verb already lower-cased, as parse_slash_line returns it. "history" finds the
// transcript row through its alias, while "claude-code" is a base id and no row, so it gives null.
const SlashCommand* find_slash_command(std::string_view verb) {
  for (const SlashCommand& command : kTable) {
    if (command.name == verb) return &command;
    if (std::ranges::find(command.aliases, verb) != command.aliases.end()) return &command;
  }
  return nullptr;
}

// The usual dynamic programme, keeping two rows instead of the full grid. Before each pass
// `previous` holds the distances from the first i - 1 characters of `a` to every prefix of `b`.
// Swapped neighbours cost two edits, so "hlep" is 2 away from "help".
std::size_t levenshtein(std::string_view a, std::string_view b) {
  const std::vector<char32_t> x = slash_code_points(a);
  const std::vector<char32_t> y = slash_code_points(b);
  std::vector<std::size_t> previous(y.size() + 1);
  std::vector<std::size_t> current(y.size() + 1);
  // Reaching the first j characters from nothing takes j insertions.
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // Reaching nothing from the first i characters takes i deletions.
    current[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      // The cheapest of a deletion, an insertion, and a substitution that is free when the
      // characters are equal.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  // The swap has put the last finished row into `previous`. With an empty `a` no pass runs, and
  // the first row already holds the length of `b`.
  return previous[y.size()];
}

std::optional<std::string_view> suggest_slash_command(std::string_view verb) {
  // Every name starts with the empty string, so without this check an empty verb would suggest the
  // first row.
  if (verb.empty()) return std::nullopt;
  for (const SlashCommand& command : kTable) {
    // The first prefix match in table order wins, not the nearest: "re" suggests "revise", which
    // stands before "redo" and "rewind".
    if (command.name.starts_with(verb)) return command.name;
  }
  for (const std::string_view id : kBackendIds) {
    if (id.starts_with(verb)) return id;
  }
  std::optional<std::string_view> best;
  // Starting at 3 with a strict comparison admits at most two edits and leaves a tie with the
  // earlier candidate.
  std::size_t best_distance = 3;
  const auto consider = [&](std::string_view candidate) {
    const std::size_t distance = levenshtein(verb, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  };
  for (const SlashCommand& command : kTable) consider(command.name);
  for (const std::string_view id : kBackendIds) consider(id);
  return best;
}

}  // namespace tolvar::tui
