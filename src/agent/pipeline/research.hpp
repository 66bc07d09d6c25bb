#pragma once

// The research phase: the research brief of a run (discovery, similar
// products, domain risks, a design-system recommendation …), written by the
// base on a live run, checked for the sections the documents phase relies on
// and repaired once, then put on disk by the research writer; from its
// template when no usable brief came back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/writers.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/state/config.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::pipeline {

// What retrieval adds to the research prompt: the requirement's embedding and
// a hypothetical answer to search with; either may be missing.
struct KnowledgeQuery {
  std::optional<std::vector<float>> vector;
  std::optional<std::string> hyde;
};

struct ResearchInputs {
  LiveFlag live = false;
  std::string requirement;  // the effective requirement of the call
  team::TaskKind kind = team::TaskKind::Greenfield;
  std::vector<std::string> skip;  // the call's skip list
  KnowledgeQuery knowledge;
  state::ProjectConfig config;
};

// Whether a call's skip list leaves the research phase out.
bool research_skipped(const std::vector<std::string>& skip);

// Runs (or skips) the phase; appends its outcome to `outcomes` when it ran and
// returns the brief for the documents phase (none when skipped, over budget,
// not live, or the base gave nothing). Throws only when the brief cannot be
// written, or `runtime::RuntimeError::cancelled` when `stop` ended the run.
std::optional<std::string> run_research_phase(const AgentRunner& runner, const ResearchInputs& inputs,
                                              std::vector<PhaseOutcome>& outcomes, std::stop_token stop = {});

// The brief's structural defects, in check order; empty when it passes.
std::vector<std::string> research_defects(std::string_view document);

// A time budget in seconds as a wait span the steady clock can always hold:
// budgets beyond thirty years are thirty years.
std::chrono::seconds budget_span(std::uint64_t secs);

// Review rounds of a generated document: one, or none when the configured
// maximum is 0.
std::uint64_t review_rounds(std::uint64_t max_review_rounds);

// "[knowledge] knowledge: 选了 {found} 个文档中的 {n} 篇喂给 worker —— `a`, `b`, `c`{ (+ k more)}",
// or none when no file was chosen.
std::optional<std::string> knowledge_line(const phases::RankedKnowledge& ranked);

}  // namespace tolvar::agent::pipeline
