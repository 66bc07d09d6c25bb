#pragma once

// The offline phase writers: they put the artifacts of the research, docs,
// spec and frontend phases on disk, from the base's reply where it gave a
// substantial one and from the built-in templates otherwise, so a pipeline
// always has its artifacts. Each artifact but the knowledge bundle gets an
// audit row, appended only after every file of the call was written.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/state/run_context.hpp"
#include "agent/state/phase.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::phases {

struct PhaseOutcome {
  std::vector<std::filesystem::path> artifacts;  // full paths, in the order written
  bool degraded = false;
  std::optional<state::Gate> gate;
  state::Phase phase = state::Phase::Research;
};

// One audit row: project root, actor, file, clause id, reason.
using PhaseAuditFn = std::function<void(const std::filesystem::path&, std::string_view, const std::filesystem::path&,
                                        std::string_view, std::string_view)>;

// What the writers need from outside: the clock (stamps and bundle time) and
// the audit log. Audit failures never reach the writers.
struct WriterServices {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  PhaseAuditFn audit;
};

// The services of a real run: the system clock and the audit log.
WriterServices default_writer_services();

// Core drafts from the base, in the order PRD, architecture, UI/UX.
using CoreDrafts = std::array<std::optional<std::string>, 3>;

// Throw `Error` on the first failed directory creation or write.
PhaseOutcome scaffold_research(const state::RunContext& runner, const std::optional<std::string>& reply,
                               const WriterServices& services);
PhaseOutcome scaffold_core_docs(const state::RunContext& runner, const CoreDrafts& drafts,
                                const WriterServices& services);
PhaseOutcome scaffold_execution_plan(const state::RunContext& runner, const WriterServices& services);
PhaseOutcome scaffold_frontend_notes(const state::RunContext& runner, team::TaskKind kind,
                                     const WriterServices& services);

// The new text when it is substantial (over 199 bytes trimmed), else the
// existing one when that is (over 400 bytes trimmed), else the new text.
std::string pick_fuller_text(std::string_view new_text, std::string_view existing);

// The knowledge listing of the research notes and its line count.
struct KnowledgeListing {
  std::string text;
  std::size_t lines = 0;
};
KnowledgeListing knowledge_listing(const std::filesystem::path& project_root);

// At most six knowledge file names for the requirement, and how many files were found.
struct RankedKnowledge {
  std::vector<std::string> files;
  std::size_t found = 0;
};
RankedKnowledge rank_knowledge_files(const state::RunContext& runner);

enum class CoreDocKind { Prd = 0, Architecture = 1, Uiux = 2, ExecutionPlan = 3 };

// "output/<slug>-prd.md" …
std::string core_doc_relative_path(std::string_view slug, CoreDocKind kind);

// The relative paths of the documents of `kinds` that are not regular files
// (absent, unreadable or a directory), in the order given. Evaluated eagerly;
// the checks are cheap stats.
std::vector<std::string> missing_core_docs(std::string_view slug, const std::filesystem::path& root,
                                           const std::vector<CoreDocKind>& kinds);

// The items that no text contains as a whole white-space-separated word.
std::vector<std::string> next_line_without_terms(const std::vector<std::string>& items,
                                                 const std::vector<std::string>& texts);

}  // namespace tolvar::agent::phases
