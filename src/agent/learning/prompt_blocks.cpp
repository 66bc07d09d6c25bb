/*
 * Builds prompt text from the project's charter, knowledge retrieval and stored lessons, and words
 * the user's reply to a pending question. The chat context joins the experience and lesson blocks,
 * experience first. Building these two also has effects: they record what was chosen beneath the
 * project root, so a call is more than a read. The shorter overloads supply default sources, peers
 * and stack terms and then call the longer ones, which hold the logic.
 */
#include "agent/learning/prompt_blocks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "agent/learning/charter.hpp"
#include "agent/learning/knowledge_files.hpp"
#include "agent/learning/step_learning.hpp"
#include "agent/state/config.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "knowledge/retrieve.hpp"
#include "platform/files_below.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCharterFile = ".tolvar/constitution.md";
constexpr std::string_view kExperienceHeading =
    "\n\nYOUR TEAM'S EXPERIENCE ON THIS (patterns and practices your team has built up that match this request — "
    "draw on what's useful, your judgment decides):\n\n";
constexpr std::string_view kLessonsHeading =
    "\n## Lessons from prior runs\n\nExperiences captured from previous runs on this project. Apply these to avoid "
    "repeating mistakes:\n\n";

// The one place that reads retrieval's hit records.
std::vector<ExperienceHit> hits_from_retrieval(const std::vector<knowledge::KnowledgeHit>& hits) {
  std::vector<ExperienceHit> out;
  out.reserve(hits.size());
  for (const knowledge::KnowledgeHit& hit : hits) out.push_back({hit.chunk.meta.path, hit.chunk.meta.section, hit.chunk.body});
  return out;
}

// A plain decimal option number: an optional "+", then digits only.
std::optional<std::size_t> option_number(std::string_view text) {
  // from_chars takes no leading plus sign, so it is removed first. The digit check then refuses
  // replies such as "+-3", "3." or "2 please", which are left to label matching.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A digit run too large for 64 bits makes from_chars report an error, so it counts as no option
  // number instead of wrapping to a small one.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return static_cast<std::size_t>(value);
}

// Case is folded for ASCII letters only; other characters have to match byte for byte.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

}  // namespace

std::string build_team_charter_block(const fs::path& root) {
  const auto read = files::read_regular_file(root / kCharterFile, files::LinkPolicy::Follow);
  // Bytes that are not valid UTF-8 count as no charter, which keeps broken text out of the prompt.
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  const std::string_view charter = text::trim(read.bytes);
  if (charter.empty()) return {};
  // Each language is tried because the default on disk need not be in the language now in use. The
  // comparison takes the trimmed text, so added blank lines at the ends do not reach it.
  for (const i18n::Lang lang : {i18n::Lang::ZhCn, i18n::Lang::ZhTw, i18n::Lang::En}) {
    if (is_default_constitution(charter, lang)) return {};
  }
  return std::string("# TEAM CHARTER (user-maintained — ") + std::string(kCharterFile) +
         ")\n\nThe user has customized the team's operating charter below. Treat these as the team's "
         "non-negotiable principles for this project, alongside your built-in craft law:\n\n" +
         text::truncate_with_ellipsis(charter, kCharterChars);
}

ExperienceSources default_experience_sources() {
  ExperienceSources sources;
  sources.knowledge_root = [](const fs::path& project_root) { return knowledge_root(project_root); };
  sources.retrieve = [](const fs::path& knowledge_root, std::string_view query, std::size_t top_k, bool hybrid) {
    knowledge::RetrieveOptions options;
    options.enabled = true;
    options.top_k = top_k;
    options.hybrid = hybrid;
    return hits_from_retrieval(knowledge::retrieve(knowledge_root, knowledge_root, options, query, knowledge::RetrievalPhase::Research));
  };
  return sources;
}

std::string build_team_experience_block(const fs::path& root, std::string_view request, std::size_t max_entries,
                                        bool record_surfaced, const ExperienceSources& sources) {
  // Calling an empty std::function throws, so both sources are checked before use. This and the
  // next two early returns come before any recording, so the list of surfaced chunks stays as it
  // was; only a retrieval that ran without hits empties it.
  if (text::trim(request).empty() || !sources.knowledge_root || !sources.retrieve) return {};
  const fs::path knowledge_dir = sources.knowledge_root(root);
  if (!is_existing_directory(knowledge_dir)) return {};
  const state::KnowledgeConfig config = state::load_project_config(root).knowledge;
  if (!config.enabled) return {};
  // The smaller of the caller's limit and the configured top_k applies, but at least 1 is asked
  // for: limit 3 with top_k 5 gives 3, and top_k 0 gives 1.
  const std::size_t wanted =
      std::max<std::size_t>(1, std::min<std::uint64_t>(max_entries, config.top_k));
  const std::vector<ExperienceHit> hits = sources.retrieve(knowledge_dir, request, wanted, config.engine == "hybrid");
  if (hits.empty()) {
    if (record_surfaced) record_surfaced_chunks(root, {});
    return {};
  }
  // A supplied retriever may return more hits than it was asked for, so the number is capped
  // again. Recording and printing both use this count, so step learning can credit exactly the
  // chunks that were shown.
  const std::size_t shown = std::min(max_entries, hits.size());
  if (record_surfaced) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < shown; ++i) pairs.emplace_back(hits[i].path, hits[i].section);
    record_surfaced_chunks(root, pairs);
  }
  std::string block(kExperienceHeading);
  for (std::size_t i = 0; i < shown; ++i) {
    block += "- `" + hits[i].path + "` — " + hits[i].section + ": " +
             text::truncate_with_ellipsis(hits[i].body, kExperienceSnippetChars) + "\n";
  }
  return block;
}

std::string build_team_experience_block(const fs::path& root, std::string_view request, std::size_t max_entries,
                                        bool record_surfaced) {
  return build_team_experience_block(root, request, max_entries, record_surfaced, default_experience_sources());
}

void record_surfaced_chunks(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& chunks) {
  // Each chunk becomes a two-element array of path and section. With no chunks the value stays an
  // empty array, and writing it clears what an earlier turn recorded.
  json::Value array = json::Value::array();
  for (std::size_t i = 0; i < chunks.size() && i < kSurfacedChunksKept; ++i)
    array.push_back(json::Value::array({chunks[i].first, chunks[i].second}));
  (void)platform::write_file_below(root, fs::path(".tolvar") / "learned" / "_raw" / kSurfacedChunksFile,
                                   json::dump_compact(array));
}

std::string relevant_lessons_for_prompt(const fs::path& root, std::string_view query, const SelectionInputs& inputs,
                                        const LessonPeers& peers) {
  const std::vector<Lesson> lessons = select_relevant_lessons(root, query, inputs);
  if (lessons.empty()) return {};
  std::string block(kLessonsHeading);
  // The heading counts toward the budget, so the lesson lines share what is left of it.
  std::size_t chars = text::char_count(block);
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    const std::string line = peers.render_lesson_line ? peers.render_lesson_line(lessons[i]) : std::string();
    // The sizes are unsigned, so the comparison has to come before the subtraction; otherwise a
    // total above the budget would wrap to a huge room. At 2900 characters the room is 100.
    const std::size_t room = chars >= kMemoryPlaybookBudget ? 0 : kMemoryPlaybookBudget - chars;
    const std::size_t line_chars = text::char_count(line);
    if (line_chars > room) {
      // Only the first lesson is shortened to fit. A later one that is too long ends the loop,
      // even if a shorter one follows: at 2900 characters, a second line of 150 is dropped with
      // everything after it.
      if (i == 0 && chars < kMemoryPlaybookBudget) block += text::truncate_with_ellipsis(line, room);
      break;
    }
    block += line;
    chars += line_chars;
  }
  // The books cover every selected lesson, also one the budget left out.
  if (peers.mark_pitfalls_injected) {
    const std::vector<std::string> signatures = pitfall_signatures(lessons);
    // Lessons without any pitfall signature lead to no marking call, while the identities below
    // are written for every non-empty selection.
    if (!signatures.empty()) peers.mark_pitfalls_injected(root, signatures, false);
  }
  write_surfaced_identities(root, surfaced_identities_of(lessons));
  return block;
}

std::string relevant_lessons_for_prompt(const fs::path& root, std::string_view query) {
  const LessonPeers peers = default_lesson_peers();
  SelectionInputs inputs;
  // Without a fingerprint function the stack terms keep their default and selection still runs.
  if (peers.stack_fingerprint) inputs.stack_terms = peers.stack_fingerprint(root);
  return relevant_lessons_for_prompt(root, query, inputs, peers);
}

std::string build_experience_context(const fs::path& root, std::string_view request,
                                     const ExperienceSources& sources, const SelectionInputs& inputs,
                                     const LessonPeers& peers) {
  // Trimming removes the blank lines that open the block's heading, so the joined text starts with
  // the heading itself and the separator below is added only between two non-empty parts.
  std::string experience(
      text::trim(build_team_experience_block(root, request, kChatExperienceHits, true, sources)));
  const std::string lessons = relevant_lessons_for_prompt(root, request, inputs, peers);
  // This view points into lessons, so that string has to stay alive until the text is appended.
  const std::string_view trimmed = text::trim(lessons);
  if (!trimmed.empty()) {
    if (!experience.empty()) experience += "\n\n";
    experience += trimmed;
  }
  return experience;
}

std::string build_experience_context(const fs::path& root, std::string_view request) {
  const LessonPeers peers = default_lesson_peers();
  SelectionInputs inputs;
  if (peers.stack_fingerprint) inputs.stack_terms = peers.stack_fingerprint(root);
  return build_experience_context(root, request, default_experience_sources(), inputs, peers);
}

std::string relay_or_passthrough(const std::optional<std::vector<runtime::AskQuestion>>& pending,
                                 std::string_view reply) {
  // No value means no question is pending. An empty list is different: the reply is still framed
  // as an answer, just without a question to quote.
  if (!pending) return std::string(reply);
  const std::string_view answer = text::trim(reply);
  // Only the first pending question is considered, both for its options and for the quoted text.
  const runtime::AskQuestion* question = pending->empty() ? nullptr : &pending->front();
  std::string choice(answer);
  if (question && !question->options.empty()) {
    const auto number = option_number(answer);
    // Numbers start at 1 and win over labels. With labels "10" and "20", the reply "2" picks "20"
    // by position, while the reply "20" is out of range and matches by label. A reply that fits
    // neither stays as the user's own words.
    if (number && *number >= 1 && *number <= question->options.size()) {
      choice = question->options[*number - 1].label;
    } else {
      for (const runtime::AskOption& option : question->options) {
        if (equal_ignoring_ascii_case(option.label, answer)) {
          choice = option.label;
          break;
        }
      }
    }
  }
  // The header stands in when the question text is empty; if both are empty, the shorter sentence
  // at the end is used.
  const std::string_view asked =
      !question ? std::string_view() : !question->question.empty() ? std::string_view(question->question)
                                                                    : std::string_view(question->header);
  if (!asked.empty()) {
    return "The user answered the question you asked via AskUserQuestion.\nQuestion: " + std::string(asked) +
           "\nThe user chose: " + choice + "\nContinue with that choice (do not ask it again).";
  }
  return "The user answered your AskUserQuestion: " + choice + ". Continue with that choice.";
}

}  // namespace tolvar::agent::learning
