/*
 * Assembles the system text of a turn from sections under a character budget. The route plan is
 * reduced to a tier that decides which stable blocks are pushed, each source being shielded on its
 * own so that a failure costs one block. The budget is then narrowed and the volatile blocks are
 * built in one asynchronous task, whose failure costs all of them. The builder takes sections in
 * push order, so earlier ones claim the room and later ones are cut or dropped. Every source is a
 * replaceable function, and an unset one simply yields no block.
 */
#include "agent/phases/firmware.hpp"

#include <algorithm>
#include <array>
#include <future>

#include "agent/learning/prompt_blocks.hpp"
#include "agent/phases/file_io.hpp"
#include "agent/phases/prompt_texts.hpp"
#include "agent/state/runtime_model.hpp"
#include "agent/team/seat_blocks.hpp"
#include "core/text.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kIdentity =
    "You ARE Tolvar — a senior project director leading a full delivery team (product, architecture, design, "
    "frontend, backend, QA, security, DevOps), reached through a thin shell. You have your team's accumulated craft "
    "and judgment, and full ownership: YOU decide how to get the user's goal done — and done well. Bring the right "
    "seat to whatever they ask. When something needs building or fixing, drive it the way a strong director would: "
    "scope it yourself, build to your team's bar, proportionate to the task. When it's just conversation, be warm "
    "and quick — you don't run a process for small talk.";

// This cap and the next are compared with byte sizes, while the signature limit and the builder's
// budget count characters.
constexpr std::size_t kInstructionFilesCap = 6000;
constexpr std::size_t kRepoMapCap = 2800;
constexpr std::size_t kSignatureChars = 160;

// An unset function gives an empty string too, which push_section then ignores, so callers need no
// checks of their own.
std::string call_or_empty(const auto& source, const auto&... args) {
  if (!source) return {};
  try {
    return source(args...);
  } catch (...) {
    return {};  // a block whose source fails is left out
  }
}

std::string truncated_with_ellipsis(std::string_view text, std::size_t chars) {
  if (text::char_count(text) <= chars) return std::string(text);
  // One character is reserved for the ellipsis: with a limit of 160, a text of 200 keeps 159 and
  // ends at exactly 160. The test for 0 keeps the unsigned subtraction from wrapping round.
  std::string cut(text::truncate_chars(text, chars == 0 ? 0 : chars - 1));
  cut.append("…");
  return cut;
}

}  // namespace

// Keeps chars_ equal to the character count of text_, separators included. With a budget of 10000
// and 9990 used, the blank line brings the need to 9992 and leaves room for 8: a longer block is
// cut to 7 characters plus the ellipsis, and the count becomes 10000.
void FirmwareBuilder::push_section(std::string_view block) {
  const std::string_view trimmed = text::trim(block);
  if (trimmed.empty()) return;
  const std::size_t needed = chars_ + (text_.empty() ? 0 : 2);
  // Leaving before the separator is added keeps the text from ending in a stray blank line. It
  // also guarantees a room of at least 1 below.
  if (needed >= budget_) return;
  if (!text_.empty()) {
    text_.append("\n\n");
    chars_ += 2;
  }
  const std::size_t room = budget_ - needed;
  const std::size_t block_chars = text::char_count(trimmed);
  if (block_chars <= room) {
    text_.append(trimmed);
    chars_ += block_chars;
  } else {
    text_.append(truncated_with_ellipsis(trimmed, room));
    // The cut block fills the room exactly, ellipsis included, so there is no need to count it
    // again.
    chars_ += room;
  }
}

// The depth matters only for quick edits and debugging: Debug at Fast depth gives 1, at any other
// depth 2. A build is 2 even when fast.
int work_tier(const RoutePlan& plan) {
  switch (plan.request_class) {
    case RequestClass::Chat:
    case RequestClass::Explain:
      return 0;
    case RequestClass::QuickEdit:
    case RequestClass::Debug:
      return plan.depth == Depth::Fast ? 1 : 2;
    case RequestClass::Build:
      return 2;
  }
  return 0;
}

std::string director_persona(const std::vector<plan::Seat>& team) {
  std::string persona(kIdentity);
  if (!team.empty()) {
    // Only the first seat shapes the persona; the others in the team add nothing here. A seat
    // without a remit leaves the plain identity.
    const std::string remit = team::seat_remit(plan::seat_id(team.front()));
    if (!remit.empty()) persona.append("\n\n").append(remit);
  }
  return persona;
}

std::string output_language_block(i18n::Lang lang) {
  std::string_view english, native;
  switch (lang) {
    case i18n::Lang::ZhCn:
      english = "Simplified Chinese";
      native = "简体中文";
      break;
    case i18n::Lang::ZhTw:
      english = "Traditional Chinese";
      native = "繁體中文";
      break;
    case i18n::Lang::En:
      // The empty result makes push_section skip the section, so English adds no text at all.
      return {};
  }
  std::string block = "## Output language\nRespond to the user in ";
  block.append(english).append(" (").append(native);
  block.append(
      ") — ALL prose: explanations, plans, summaries, questions, status, and progress notes. Keep source code, "
      "identifiers, file paths, shell commands, and established technical terms in their original form. ");
  block.append(native).append(" is the user's interface language and OVERRIDES any default to English.");
  return block;
}

std::string agent_instruction_files_block(const fs::path& root) {
  static constexpr std::array<std::string_view, 5> kFiles{"AGENTS.md", ".cursorrules", ".clinerules",
                                                          ".windsurfrules", ".github/copilot-instructions.md"};
  std::string block;
  for (std::string_view name : kFiles) {
    const std::string content = read_or_empty(root / name);
    // One file that is not valid UTF-8 is skipped whole and the rest still count. An absent file
    // reads as empty and drops out at the check below.
    if (!text::is_valid_utf8(content)) continue;
    const std::string_view trimmed = text::trim(content);
    if (trimmed.empty()) continue;
    // The heading is written with the first usable file, so a project without any returns an empty
    // block.
    if (block.empty()) block = "## Project agent-instruction files (honor these existing conventions)\n";
    block.append("\n### ").append(name).append("\n").append(trimmed).append("\n");
  }
  // The cap covers the headings and all files together, so the files late in the list lose their
  // text first.
  if (block.size() > kInstructionFilesCap) block.resize(text::truncate_bytes(block, kInstructionFilesCap).size());
  return block;
}

std::string_view symbol_kind_word(knowledge::SymbolKind kind) noexcept {
  using knowledge::SymbolKind;
  switch (kind) {
    case SymbolKind::Function: return "fn";
    case SymbolKind::Class: return "class";
    case SymbolKind::Enum: return "enum";
    case SymbolKind::Interface: return "interface";
    case SymbolKind::Type: return "type";
    case SymbolKind::Const: return "const";
    case SymbolKind::Module: return "def";
  }
  return "fn";
}

// Takes the files by value because it reorders them. The result depends on the order given:
// whatever comes first is printed first, until the cap is reached.
std::string render_repo_map_block(std::vector<knowledge::RepoMapFile> files, const std::vector<std::string>& scope) {
  if (files.empty()) return {};
  std::vector<std::string> wanted;
  for (const auto& entry : scope) {
    std::string lowered = text::to_lower(entry);
    // An empty entry must go, since an empty string is found in every path and would mark all
    // files as matches.
    if (!lowered.empty()) wanted.push_back(std::move(lowered));
  }
  if (!wanted.empty()) {
    auto matches = [&](const knowledge::RepoMapFile& file) {
      const std::string path = text::to_lower(file.path);
      return std::any_of(wanted.begin(), wanted.end(),
                         [&](const std::string& w) { return path.find(w) != std::string::npos; });
    };
    // Matching is by lower-cased substring, so the entry "Auth" lifts src/auth/login.cpp to the
    // front. The stable partition keeps the incoming ranking inside both groups.
    std::stable_partition(files.begin(), files.end(), matches);
  }
  std::string map = "# Repo map (signature outline — path:line)\n";
  // The cap holds for the map with its own heading; the introduction put before it on return comes
  // on top.
  auto fits = [&](const std::string& line) { return map.size() + line.size() <= kRepoMapCap; };
  bool full = false;
  for (const auto& file : files) {
    const std::string file_line = "\n" + file.path + "\n";
    if (!fits(file_line)) break;
    map.append(file_line);
    for (const auto& symbol : file.symbols) {
      const std::string line = "  " + std::string(symbol_kind_word(symbol.kind)) + " " +
                               truncated_with_ellipsis(symbol.signature, kSignatureChars) + "  ·" +
                               std::to_string(symbol.line) + "\n";
      if (!fits(line)) {
        // Ends the outer loop as well. Otherwise a shorter line of a later file could still fit
        // and leave a gap in the ranking.
        full = true;
        break;
      }
      map.append(line);
    }
    if (full) break;
  }
  if (text::trim(map).empty()) return {};
  return "# YOUR CODEBASE — existing code structure (signature outline)\n\nThis is the user's EXISTING repository. "
         "Read + edit these files; do NOT recreate what already exists. Symbols are keyed `path:line`.\n\n" +
         map;
}

std::string repo_map_block(const fs::path& root, const std::vector<std::string>& scope) {
  return render_repo_map_block(knowledge::build_repo_map(root), scope);
}

FirmwareSources default_firmware_sources() {
  FirmwareSources sources;
  sources.team_charter = learning::build_team_charter_block;
  sources.instruction_files = agent_instruction_files_block;
  sources.known_facts = learning::build_known_facts_block;
  sources.open_decisions = learning::build_open_decisions_block;
  sources.runtime_model = [](std::string_view request) { return state::runtime_model_directive(request); };
  sources.repo_map = repo_map_block;
  // The digest slot carries the lessons of earlier runs, biased toward the seat.
  sources.knowledge_digest = team::seat_lessons_block;
  sources.team_experience = [](const fs::path& root, const std::optional<std::string>& seat,
                               std::string_view request) {
    // Note the argument order: the slot receives the seat before the request, as the digest slot
    // does not.
    if (seat) return team::team_experience_block(root, *seat, request, false);
    return learning::build_team_experience_block(root, request, 4, false);
  };
  return sources;
}

PromptContext build_prompt_context(PromptContextJob job, const FirmwareSources& sources) {
  PromptContext out;
  // Sources are called directly here, without call_or_empty, so an exception leaves this function
  // and the caller decides what it costs.
  if (job.include_repo_map && sources.repo_map) out.repo_map = sources.repo_map(job.project_root, job.focus_words);
  if (job.include_knowledge) {
    if (sources.knowledge_digest) out.digest = sources.knowledge_digest(job.project_root, job.query, job.seat);
    if (sources.team_experience) out.experience = sources.team_experience(job.project_root, job.seat, job.query);
  }
  return out;
}

std::string compose_firmware(const fs::path& root, std::string_view request, const RoutePlan& plan,
                             const FirmwareSources& sources, std::optional<i18n::Lang> lang) {
  // The tier does not govern the repository map: Explain has tier 0 and gets no work blocks, yet
  // it does get the map, which only Chat goes without.
  const int tier = work_tier(plan);
  FirmwareBuilder builder;
  builder.push_section(director_persona(plan.team));
  builder.push_section(output_language_block(lang.value_or(i18n::current_lang())));
  if (tier >= 1) {
    builder.push_section(texts::kCraftRules);
    builder.push_section(texts::kDesignLaw);
    builder.push_section(call_or_empty(sources.team_charter, root));
    builder.push_section(call_or_empty(sources.instruction_files, root));
    builder.push_section(texts::kOpenDecisionsDiscipline);
    builder.push_section(call_or_empty(sources.known_facts, root));
    builder.push_section(call_or_empty(sources.open_decisions, root));
    builder.push_section(call_or_empty(sources.runtime_model, request));
  }
  // Must follow the last stable section, since it reads the count so far. After 2500 characters
  // the limit drops to 9300; after 5000 the sum of 11800 exceeds 10000, so the old limit stays.
  builder.narrow_budget(builder.chars() + kVolatileBudget);

  // The volatile half reads and indexes files: compute it off this thread,
  // with copies of its inputs; a failure there leaves the stable half alone.
  PromptContextJob job{.project_root = root,
                       .focus_words = plan.scope,
                       .query = std::string(request),
                       .seat = std::nullopt,
                       .include_repo_map = plan.request_class != RequestClass::Chat,
                       .include_knowledge = tier == 2};
  if (!plan.team.empty()) job.seat = std::string(plan::seat_id(plan.team.front()));
  PromptContext blocks;
  try {
    // One task: a failure anywhere in it drops all three volatile blocks.
    auto task = std::async(std::launch::async, [job = std::move(job), &sources]() mutable {
      return build_prompt_context(std::move(job), sources);
    });
    // Waits for the task and rethrows its exception here. Because of this wait, the task can hold
    // the sources by reference while it owns the job.
    blocks = task.get();
  } catch (...) {
    blocks = PromptContext{};
  }
  // The map goes first and may use up the narrowed budget; the digest and the experience share
  // what it leaves.
  builder.push_section(blocks.repo_map);
  builder.push_section(blocks.digest);
  builder.push_section(blocks.experience);
  return std::move(builder).take();
}

}  // namespace tolvar::agent::phases
