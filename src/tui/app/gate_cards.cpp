/*
 * Builds the texts shown when a run stops at a gate and works out which trust tier applies.
 * gate_card picks a table row for the gate, reads its documents below `output`, grades them by
 * content and line count, and appends checklist, actions and guidance from the i18n catalog.
 * Reading goes through readable_text, so a file that is absent, unreadable or not UTF-8 is treated
 * like an empty one in most places. The trust functions work on App: one caches the project
 * setting there, another updates the pass ledger and saves it.
 */
#include "tui/app/gate_cards.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "agent/state/config.hpp"
#include "agent/state/trust_ledger.hpp"
#include "core/regular_file.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/delivery_lines.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;
namespace st = agent::state;

namespace {

// One row of the gate table. The span only points at a suffix array, so that array needs static
// storage, as the constants below have.
struct GateCardSpec {
  std::span<const std::string_view> suffixes;
  std::string_view title_key;
  std::string_view checklist_key;
  std::string_view next_key;
};

constexpr std::array<std::string_view, 1> kClarifyArtifacts{"-clarify.md"};
// The position matters: gate_card takes the third entry as the document for the quality line.
constexpr std::array<std::string_view, 3> kDocsArtifacts{"-prd.md", "-architecture.md", "-uiux.md"};
constexpr std::array<std::string_view, 2> kPreviewArtifacts{"-frontend-notes.md", "-execution-plan.md"};

// Indexed by the numeric value of UiGate, so rows and enumerators must keep the same order.
// UiGate::None has no row and must be handled before the lookup.
constexpr std::array<GateCardSpec, 3> kGateCards{{
    {kClarifyArtifacts, "gate.clarify.title", "gate.clarify.checklist", "gate.clarify.next"},
    {kDocsArtifacts, "gate.docs.title", "gate.docs.checklist", "gate.docs.next"},
    {kPreviewArtifacts, "gate.preview.title", "gate.preview.checklist", "gate.preview.next"},
}};

// A /diff action with the document it opens: it is offered only once that
// document exists, so no gate suggests a view that would find nothing.
struct DiffAction {
  std::string_view key;
  std::string_view suffix;
};
// Not tied to one gate: gate_card tries all of them for whichever gate it draws from the table.
constexpr std::array<DiffAction, 3> kDiffActions{{
    {"gate.action.diff_prd", "-prd.md"},
    {"gate.action.diff_arch", "-architecture.md"},
    {"gate.action.diff_uiux", "-uiux.md"},
}};

// Below this many lines a document is reported as possibly incomplete.
constexpr std::size_t kShortDocLines = 30;

// Line feeds, plus one for text after the last of them.
std::size_t count_lines(std::string_view text) {
  // "a\nb" and "a\nb\n" both count 2, a lone line feed counts 1, and only an empty text counts 0.
  // Callers use that 0 as the sign for a missing document.
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// Matches just these two spellings; other capitalisation is not recognised.
bool has_scaffold_marker(std::string_view text) {
  return text.find("Offline scaffold") != std::string_view::npos ||
         text.find("offline scaffold") != std::string_view::npos;
}

// The detail goes in parentheses behind the path. The warning, when set, is collected and listed
// after all artefacts.
struct ArtifactCheck {
  std::string detail;
  std::optional<std::string> warning;
};

// The order of the tests decides the result. Empty content is reported as missing, without a
// warning. The scaffold marker comes before the length, so a scaffold of 200 lines still warns.
// Then 30 lines pass as fine and 29 are called short, with a warning.
ArtifactCheck check_artifact(std::string_view content, std::string_view rel_path, i18n::Lang lang) {
  const std::size_t lines = count_lines(content);
  const std::string count = std::to_string(lines);
  if (lines == 0) return {std::string(i18n::t_in(lang, "gate.detail.missing")), std::nullopt};
  if (has_scaffold_marker(content)) {
    return {i18n::t_args_in(lang, "gate.detail.scaffold", {count}),
            i18n::t_args_in(lang, "gate.scaffold_warn", {rel_path})};
  }
  if (lines >= kShortDocLines) return {i18n::t_args_in(lang, "gate.detail.ok", {count}), std::nullopt};
  return {i18n::t_args_in(lang, "gate.detail.short", {count}),
          i18n::t_args_in(lang, "gate.short_warn", {rel_path, count})};
}

// Non-overlapping "--" pairs counted from the left: one per CSS custom property.
std::size_t css_token_count(std::string_view text) {
  std::size_t count = 0;
  // Continuing at at + 2 keeps a dash from belonging to two pairs: "---" counts 1 and "----"
  // counts 2.
  for (std::size_t at = text.find("--"); at != std::string_view::npos; at = text.find("--", at + 2)) ++count;
  return count;
}

// The text of a readable UTF-8 file; none for an absent, unreadable or
// undecodable one.
std::optional<std::string> readable_text(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  // The move is spelled out because returning a member of a local object would copy it.
  return std::move(read.bytes);
}

std::string shown_slug_of(std::string_view slug) {
  // The slug names files, so it is used only as one safe path component.
  return slug.empty() ? std::string("<slug>") : sanitize_slug(slug);
}

// The clarify card when the step asked nothing: no file to check and no
// checklist to answer, only what comes next and the two ways on.
std::string clarify_card_without_questions(i18n::Lang lang) {
  std::string card = "[gate] " + std::string(i18n::t_in(lang, "gate.clarify.title_none")) + "\n";
  card += "  " + std::string(i18n::t_in(lang, "gate.clarify.after_none")) + "\n";
  card += "  " + std::string(i18n::t_in(lang, "gate.actions_header")) + "\n";
  card += "    - " + std::string(i18n::t_in(lang, "gate.action.continue")) + "\n";
  card += "    - " + std::string(i18n::t_in(lang, "gate.action.revise_clarify")) + "\n";
  card += "  " + i18n::t_args_in(lang, "gate.guide_prefix", {i18n::t_in(lang, "gate.clarify.next_none")});
  return card;
}

std::string quality_line(std::string_view uiux, i18n::Lang lang) {
  // Lowered first, so the media feature is found in any ASCII case; the token count needs only
  // dashes and uses the text as it is.
  const bool dark = text::to_lower_ascii(uiux).find("prefers-color-scheme") != std::string::npos;
  const std::string tokens = std::to_string(css_token_count(uiux));
  return i18n::t_args_in(lang, "gate.quality_line",
                         {tokens, i18n::t_in(lang, dark ? "gate.detail.dark_ok" : "gate.detail.dark_missing")});
}

}  // namespace

bool clarify_has_questions(const fs::path& project_root, std::string_view slug) {
  const fs::path path = project_root / "output" / (shown_slug_of(slug) + std::string(kClarifyArtifacts[0]));
  // A file that cannot be read becomes an empty text and so counts as having no questions, the
  // same as an empty file.
  return count_lines(readable_text(path).value_or("")) > 0;
}

std::string gate_card(UiGate gate, std::string_view slug, const fs::path& project_root, i18n::Lang lang) {
  // Has to come before the table lookup, which has no row for None. The clarify gate without
  // questions also leaves early, with its own shorter card.
  if (gate == UiGate::None) return {};
  if (gate == UiGate::Clarify && !clarify_has_questions(project_root, slug)) return clarify_card_without_questions(lang);
  const GateCardSpec& spec = kGateCards[static_cast<std::size_t>(gate)];
  const std::string shown_slug = shown_slug_of(slug);

  std::string card = "[gate] " + std::string(i18n::t_in(lang, spec.title_key)) + "\n";
  card += "  " + std::string(i18n::t_in(lang, "gate.artifacts_header")) + "\n";

  std::vector<std::string> warnings;
  std::optional<std::string> uiux_text;
  for (std::size_t i = 0; i < spec.suffixes.size(); ++i) {
    const std::string rel_path = "output/" + shown_slug + std::string(spec.suffixes[i]);
    const std::optional<std::string> read = readable_text(project_root / rel_path);
    const std::string content = read.value_or("");
    // Tests `read` and not the content: an absent document gets no quality line, while an existing
    // empty one still gets it, with zero tokens.
    if (gate == UiGate::DocsConfirm && i == 2 && read) uiux_text = content;

    ArtifactCheck check = check_artifact(content, rel_path, lang);
    card += "    - " + rel_path + " (" + check.detail + ")\n";
    if (check.warning) warnings.push_back(std::move(*check.warning));
  }

  // Warnings are held back until here so that the artefact list stays in one block; the hint to
  // revise appears only together with them.
  if (!warnings.empty()) {
    card += "  " + std::string(i18n::t_in(lang, "gate.quality_warn_header")) + "\n";
    for (const std::string& warning : warnings) card += "    - " + warning + "\n";
    card += "    " + std::string(i18n::t_in(lang, "gate.suggest_revise")) + "\n";
  }

  if (uiux_text) card += "  " + quality_line(*uiux_text, lang) + "\n";

  card += "  " + std::string(i18n::t_in(lang, "gate.checklist_header")) + "\n";
  const std::string_view checklist = i18n::t_in(lang, spec.checklist_key);
  // One checkbox per line of the catalog text. For the last item `end` is npos, and substr cuts
  // the oversized length to what remains, so the item is written before the loop ends.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = checklist.find('\n', start);
    card += "    [ ] " + std::string(checklist.substr(start, end - start)) + "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  card += "  " + std::string(i18n::t_in(lang, "gate.actions_header")) + "\n";
  card += "    - " + std::string(i18n::t_in(lang, "gate.action.continue")) + "\n";
  card += "    - " + std::string(i18n::t_in(lang, "gate.action.revise")) + "\n";
  for (const DiffAction& action : kDiffActions) {
    const std::string document = "output/" + shown_slug + std::string(action.suffix);
    // An empty or unreadable document counts as not there, in line with the "missing" detail of
    // check_artifact.
    if (count_lines(readable_text(project_root / document).value_or("")) == 0) continue;
    card += "    - " + std::string(i18n::t_in(lang, action.key)) + "\n";
  }

  card += "  " + i18n::t_args_in(lang, "gate.guide_prefix", {i18n::t_in(lang, spec.next_key)});
  return card;
}

bool question_form_is_text(const st::UserConfig& config) {
  // An unset option is false, so the text form has to be asked for.
  return config.question_form && text::to_lower_ascii(*config.question_form) == "text";
}

std::string gate_question_text(const st::GateChoice& choice, i18n::Lang lang) {
  std::string out(i18n::t_in(lang, choice.question));
  for (const st::GateOption& option : choice.options) {
    out += "\n  - ";
    out += i18n::t_in(lang, option.label);
  }
  out += "\n";
  out += i18n::t_in(lang, "question.text_hint");
  return out;
}

void announce_preview_gate(App& app) {
  if (const std::optional<std::string> url = preview_url(app)) {
    push_message(app, ChatRole::Tolvar, i18n::t_args_in(app.lang, "preview.gate_announce", {*url}));
  } else {
    push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, "preview.gate_no_url")));
  }
}

// The first source that is set wins: an override, then the explicit auto-approve choice, then the
// project setting. App is not const because the last one is cached.
st::TrustMode effective_trust_tier(App& app) {
  if (app.trust_override) return *app.trust_override;
  if (app.auto_approve_choice) return *app.auto_approve_choice ? st::TrustMode::Auto : st::TrustMode::Guarded;
  // The cache holds 1 for off and 2 for on; any other value means not read yet. Once it is 1 or 2,
  // a changed project file has no effect until the field is reset.
  if (app.config_auto_approve != 1 && app.config_auto_approve != 2) {
    const bool auto_approve = st::load_project_config(app.project_root).pipeline.auto_approve_gates;
    app.config_auto_approve = auto_approve ? 2 : 1;
  }
  return app.config_auto_approve == 2 ? st::TrustMode::Auto : st::TrustMode::Guarded;
}

void maybe_suggest_auto_trust(App& app, std::string_view gate_name) {
  const std::string gate(gate_name);
  // Recording comes first, so the streak read below already includes this pass. The result only
  // says whether to show the hint.
  if (st::record_gate_pass(app.trust_ledger.gates, gate)) {
    const std::string streak = std::to_string(app.trust_ledger.gates[gate].consecutive_passes);
    push_message(app, ChatRole::Tolvar, i18n::t_args_in(app.lang, "trust.suggest_auto", {streak, gate_name}));
  }
  // Outside the condition: a pass without a hint changes the ledger too and would otherwise be
  // lost with the session.
  st::save_trust_ledger(app.trust_ledger, app.project_root);
}

bool approval_resolves_under_auto(std::string_view command, std::string_view path,
                                  const std::optional<fs::path>& root) {
  // Asks about the `auto` tier by name instead of the tier in force, so the answer does not depend
  // on App.
  return !st::requires_approval(st::TrustMode::Auto, command, path, root);
}

}  // namespace tolvar::tui
