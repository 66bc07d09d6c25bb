#pragma once

// The system text of every conversational and director turn: stable blocks
// first (identity, output language, craft and design law, charter, project
// instruction files, open-decisions discipline, facts, decisions, runtime
// model), then the volatile ones (repository map, knowledge, experience),
// within 10000 characters and without time stamps, so turns share a stable
// prefix and the base's prompt cache stays warm.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/route_plan.hpp"
#include "i18n/lang.hpp"
#include "knowledge/repo_map.hpp"

namespace tolvar::agent::phases {

inline constexpr std::size_t kFirmwareBudget = 10000;
inline constexpr std::size_t kVolatileBudget = 6800;

class FirmwareBuilder {
 public:
  explicit FirmwareBuilder(std::size_t budget = kFirmwareBudget) : budget_(budget) {}
  // Appends the trimmed block after a blank line; cuts it with "…" at the
  // budget; adds nothing for a blank block or when no room is left.
  void push_section(std::string_view block);
  void narrow_budget(std::size_t budget) { budget_ = std::min(budget_, budget); }
  std::size_t chars() const noexcept { return chars_; }
  std::size_t budget() const noexcept { return budget_; }
  const std::string& text() const noexcept { return text_; }
  std::string take() && { return std::move(text_); }

 private:
  std::string text_;
  std::size_t chars_ = 0;
  std::size_t budget_;
};

// 0: identity and language only; 1: stable work blocks; 2: with knowledge.
int work_tier(const RoutePlan& plan);

// The director identity, followed by the first seat's remit when there is one.
std::string director_persona(const std::vector<plan::Seat>& team);

// "## Output language …" for the Chinese interface languages; empty for English.
std::string output_language_block(i18n::Lang lang);

// The project's AGENTS.md, .cursorrules, .clinerules, .windsurfrules and
// .github/copilot-instructions.md, at most 6000 bytes.
std::string agent_instruction_files_block(const std::filesystem::path& root);

// The word a symbol's kind is shown with ("fn", "class", "enum", "interface",
// "type", "const", "def").
std::string_view symbol_kind_word(knowledge::SymbolKind kind) noexcept;

// The repository map block from ranked files: scope matches first, 2800-byte cap.
std::string render_repo_map_block(std::vector<knowledge::RepoMapFile> files, const std::vector<std::string>& scope);
std::string repo_map_block(const std::filesystem::path& root, const std::vector<std::string>& scope);

// Where the blocks come from; the defaults read the project through the
// owning subsystems. Tests replace single sources.
struct FirmwareSources {
  std::function<std::string(const std::filesystem::path&)> team_charter;
  std::function<std::string(const std::filesystem::path&)> instruction_files;
  std::function<std::string(const std::filesystem::path&)> known_facts;
  std::function<std::string(const std::filesystem::path&)> open_decisions;
  std::function<std::string(std::string_view)> runtime_model;
  std::function<std::string(const std::filesystem::path&, const std::vector<std::string>&)> repo_map;
  std::function<std::string(const std::filesystem::path&, std::string_view, const std::optional<std::string>&)>
      knowledge_digest;
  // Team experience: the seat's block when there is a seat, else the team's.
  std::function<std::string(const std::filesystem::path&, const std::optional<std::string>&, std::string_view)>
      team_experience;
};
FirmwareSources default_firmware_sources();

// The volatile context of one system text: what the blocking job owns.
struct PromptContextJob {
  std::filesystem::path project_root;
  std::vector<std::string> focus_words;  // passed on to the repository map
  std::string query;                     // what knowledge retrieval works on
  std::optional<std::string> seat;       // the first seat's id, if any
  bool include_repo_map = false;
  bool include_knowledge = false;
};

// The three volatile blocks; a block not asked for is empty.
struct PromptContext {
  std::string repo_map;
  std::string digest;
  std::string experience;
};

// Builds the blocks one after the other (repository map, seat-scoped digest,
// experience), none of them recording the knowledge it shows. A block not
// asked for is neither built nor read. An exception of a source ends the job
// and reaches the caller. Reads files: run it on a blocking thread.
PromptContext build_prompt_context(PromptContextJob job, const FirmwareSources& sources = default_firmware_sources());

// Never fails. The language is the process-wide interface language unless given.
std::string compose_firmware(const std::filesystem::path& root, std::string_view request, const RoutePlan& plan,
                             const FirmwareSources& sources = default_firmware_sources(),
                             std::optional<i18n::Lang> lang = std::nullopt);

}  // namespace tolvar::agent::phases
