#include "agent/team/evolution_memory.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <variant>

#include "agent/learning/dev_errors.hpp"
#include "agent/learning/knowledge_files.hpp"
#include "agent/learning/lesson_lines.hpp"
#include "agent/learning/lesson_selection.hpp"
#include "agent/state/config.hpp"
#include "core/text.hpp"
#include "knowledge/retrieve.hpp"

namespace tolvar::agent::team {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kHeader = "\n\n## Evolution memory (knowledge + prior-run lessons, rank-fused)\n\n";
constexpr double kFusionConstant = 60.0;
constexpr std::size_t kBudgetChars = 5600;
constexpr std::size_t kHitFloor = 3;
constexpr std::size_t kLessonFloor = 1;
constexpr std::size_t kMemoryChunkBodyChars = 400;

// One candidate of the block and its position in the list it came from.
struct MemoryItem {
  std::variant<const knowledge::KnowledgeHit*, const learning::Lesson*> source;
  std::size_t rank = 0;

  bool is_lesson() const { return std::holds_alternative<const learning::Lesson*>(source); }
  double score() const { return 1.0 / (kFusionConstant + static_cast<double>(rank)); }
};

std::string render_memory_item(const MemoryItem& item) {
  if (item.is_lesson()) return learning::render_lesson_line(*std::get<const learning::Lesson*>(item.source));
  const knowledge::KnowledgeHit& hit = *std::get<const knowledge::KnowledgeHit*>(item.source);
  std::string out = "### `" + hit.chunk.meta.path + "` — *" + hit.chunk.meta.section + "*\n\n";
  out += text::truncate_with_ellipsis(hit.chunk.body, kMemoryChunkBodyChars);
  out += "\n\n";
  return out;
}

struct Selection {
  std::vector<std::size_t> chosen;  // indices into the ordered items
  std::size_t used = 0;             // characters of the chosen texts
  std::size_t lessons = 0;
  std::size_t hits = 0;
};

// Takes the item at `index` once, counting its length and its source.
void select_memory_item(const std::vector<MemoryItem>& items, const std::vector<std::size_t>& lengths,
                        std::size_t index, Selection& selection) {
  if (std::find(selection.chosen.begin(), selection.chosen.end(), index) != selection.chosen.end()) return;
  selection.chosen.push_back(index);
  selection.used += lengths[index];
  if (items[index].is_lesson()) ++selection.lessons;
  else ++selection.hits;
}

knowledge::RetrievalPhase retrieval_phase(state::Phase phase) {
  return knowledge::phase_from_wire_name(state::phase_name(phase)).value_or(knowledge::RetrievalPhase::Research);
}

bool is_gate_phase(state::Phase phase) {
  return phase == state::Phase::DocsConfirm || phase == state::Phase::PreviewConfirm;
}

std::vector<knowledge::KnowledgeHit> phase_hits(const state::RunContext& context, state::Phase phase) {
  if (is_gate_phase(phase)) return {};
  const fs::path root = learning::knowledge_root(context.project_root);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return {};
  const state::ProjectConfig config = state::load_project_config(context.project_root);
  if (!config.knowledge.enabled) return {};
  knowledge::RetrieveOptions options;
  options.enabled = true;
  options.top_k = config.knowledge.top_k;
  options.hybrid = config.knowledge.engine == "hybrid";
  return knowledge::retrieve(context.project_root, root, options, context.requirement, retrieval_phase(phase));
}

}  // namespace

std::string fuse_evolution_memory(const std::vector<knowledge::KnowledgeHit>& hits,
                                  const std::vector<learning::Lesson>& lessons) {
  std::vector<MemoryItem> items;
  items.reserve(hits.size() + lessons.size());
  for (std::size_t i = 0; i < hits.size(); ++i) items.push_back({&hits[i], i});
  for (std::size_t i = 0; i < lessons.size(); ++i) items.push_back({&lessons[i], i});
  if (items.empty()) return {};

  std::stable_sort(items.begin(), items.end(), [](const MemoryItem& a, const MemoryItem& b) {
    if (a.score() != b.score()) return a.score() > b.score();
    return a.is_lesson() && !b.is_lesson();
  });

  std::vector<std::string> texts;
  std::vector<std::size_t> lengths;
  texts.reserve(items.size());
  lengths.reserve(items.size());
  for (const MemoryItem& item : items) {
    texts.push_back(render_memory_item(item));
    lengths.push_back(text::char_count(texts.back()));
  }

  // Both sources show up whatever their length: the floors ignore the budget
  // but still count against it.
  Selection selection;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool wanted = items[i].is_lesson() ? selection.lessons < kLessonFloor : selection.hits < kHitFloor;
    if (wanted) select_memory_item(items, lengths, i, selection);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (std::find(selection.chosen.begin(), selection.chosen.end(), i) != selection.chosen.end()) continue;
    if (selection.used + lengths[i] > kBudgetChars) continue;  // a later, shorter item may still fit
    select_memory_item(items, lengths, i, selection);
  }

  std::sort(selection.chosen.begin(), selection.chosen.end());
  std::string out(kHeader);
  for (const std::size_t index : selection.chosen) out += texts[index];
  return out;
}

std::string build_evolution_memory(const state::RunContext& context, state::Phase phase) {
  const std::vector<knowledge::KnowledgeHit> hits = phase_hits(context, phase);
  const std::vector<learning::Lesson> lessons =
      learning::select_relevant_lessons(context.project_root, context.requirement);
  // Every recalled lesson is surfaced, also one the budget leaves out, so the
  // later reward or penalty of the step reaches all of them. Rendering is not
  // showing: a pitfall counts as shown only when a check runs on the work
  // (a run that stops before any check tested nothing).
  if (!lessons.empty()) {
    learning::write_surfaced_pitfalls(context.project_root, learning::pitfall_signatures(lessons));
    learning::write_surfaced_identities(context.project_root, learning::surfaced_identities_of(lessons));
  }
  return fuse_evolution_memory(hits, lessons);
}

}  // namespace tolvar::agent::team
