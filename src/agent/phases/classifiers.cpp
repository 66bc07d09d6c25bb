/*
 * Interprets typed requests by fixed rules: phase spellings through a table, document tasks
 * through word lists. It also supplies the lean plan and tells whether a phase list still needs
 * delivery. Nothing here keeps state between calls, so the same input gives the same answer, apart
 * from the plan's note, which is looked up in the message catalogue.
 */
#include "agent/phases/classifiers.hpp"

#include <algorithm>
#include <array>

#include "agent/quality/requirement_scale.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::phases {
namespace {

using state::Phase;

struct Spelling {
  std::string_view text;
  Phase phase;
};

// Entries must be in the form parse_phase produces, lower case with underscores; one with a dash,
// a space or a capital could never match.
constexpr std::array<Spelling, 25> kSpellings{{
    {"research", Phase::Research},
    {"docs", Phase::Docs},
    {"doc", Phase::Docs},
    {"documents", Phase::Docs},
    {"docs_confirm", Phase::DocsConfirm},
    {"docsconfirm", Phase::DocsConfirm},
    {"spec", Phase::Spec},
    {"plan", Phase::Spec},
    {"frontend", Phase::Frontend},
    {"front", Phase::Frontend},
    {"fe", Phase::Frontend},
    {"ui", Phase::Frontend},
    {"preview_confirm", Phase::PreviewConfirm},
    {"previewconfirm", Phase::PreviewConfirm},
    {"preview", Phase::PreviewConfirm},
    {"backend", Phase::Backend},
    {"back", Phase::Backend},
    {"be", Phase::Backend},
    {"api", Phase::Backend},
    {"quality", Phase::Quality},
    {"quality_gate", Phase::Quality},
    {"qa", Phase::Quality},
    {"delivery", Phase::Delivery},
    {"deliver", Phase::Delivery},
    {"release", Phase::Delivery},
}};

}  // namespace

std::optional<Phase> parse_phase(std::string_view typed) {
  std::string key = text::to_lower_ascii(text::trim(typed));
  // Runs after trimming, so only inner separators become underscores: " Quality Gate " turns into
  // "quality_gate" and finds Quality. Doubled separators are not merged, so "quality  gate" with
  // two spaces matches nothing.
  std::replace_if(key.begin(), key.end(), [](char c) { return c == '-' || c == ' '; }, '_');
  if (key.empty()) return std::nullopt;
  for (const auto& spelling : kSpellings)
    if (spelling.text == key) return spelling.phase;
  return std::nullopt;
}

std::vector<std::string_view> phase_names() {
  std::vector<std::string_view> names;
  for (Phase phase : state::kAllPhases) names.push_back(state::phase_name(phase));
  return names;
}

std::string unknown_phase_message(std::string_view typed) {
  // The typed text is quoted as it came, untrimmed, so the user sees exactly what was rejected.
  std::string message = "unknown phase `";
  message.append(typed);
  message.append("`. Valid phases: ");
  bool first = true;
  for (std::string_view name : phase_names()) {
    if (!first) message.append(", ");
    message.append(name);
    first = false;
  }
  return message;
}

// One copy of each list: the requirement-scale classifier reads the same words.
std::span<const std::string_view> document_file_words() { return quality::doc_file_words(); }
std::span<const std::string_view> document_deliverable_words() { return quality::doc_deliverable_words(); }
std::span<const std::string_view> document_veto_words() { return quality::product_build_words(); }

bool is_document_task(std::string_view request) {
  const std::string lowered = text::to_lower(request);
  if (!state::contains_any(lowered, document_file_words()) &&
      !state::contains_any(lowered, document_deliverable_words()))
    return false;
  // The veto list has the last word: a request that names a readme but also contains a
  // product-build word is not a document task.
  return !state::contains_any(lowered, document_veto_words());
}

LeanFlowPlan lean_flow_plan() {
  // Delivery is not in this list, so passing these phases to delivery_if_absent returns it as the
  // one to add.
  return LeanFlowPlan{{Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality},
                      std::string(i18n::t("plan.light_note")),
                      team::TaskKind::Light};
}

// Returns only what has to be added, not the completed list, so the caller can append the result
// without a check of its own.
std::vector<Phase> delivery_if_absent(std::span<const Phase> phases) {
  if (std::find(phases.begin(), phases.end(), Phase::Delivery) != phases.end()) return {};
  return {Phase::Delivery};
}

}  // namespace tolvar::agent::phases
