#pragma once

// One verified repair turn after a build phase (`repair_build_failure` in
// blocks.hpp): verify, and on a failure feed the error back to the base once,
// with the diagnosis of its error class and the pitfalls learned from earlier
// runs, then verify again and let the learned stores know how it went.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/phases/advisory.hpp"
#include "agent/pipeline/blocks.hpp"

namespace tolvar::agent::pipeline {

// A known class of development error.
struct DevErrorClass {
  std::string id;  // "category/name"
  std::string cause;
  std::string remedy;
};

// A recurring pitfall that has no reflection yet, and the post-mortem request
// that asks the base for a different, higher-level strategy.
struct PendingReflection {
  std::string signature;
  phases::PromptPair postmortem;
};

// What the repair asks of the learned stores. Each operation fails open.
struct RepairLearning {
  // Moves the confidence of the pitfalls matching the errors (fixed or not).
  std::function<void(const std::filesystem::path&, const std::vector<std::string>&, bool fixed)> record_outcome;
  // The identities of the lessons shown in earlier prompts.
  std::function<std::vector<learning::LessonIdentity>(const std::filesystem::path&)> surfaced_identities;
  // Moves the confidence of those lessons (fixed or not).
  std::function<void(const std::filesystem::path&, const std::vector<learning::LessonIdentity>&, bool fixed)>
      update_beliefs;
  // The error's known class; none for the generic class.
  std::function<std::optional<DevErrorClass>(std::string_view error)> classify;
  std::function<std::optional<PendingReflection>(const std::filesystem::path&, std::string_view error)>
      pending_reflection;
  // Stores a reflection for the signature; whether one was stored.
  std::function<bool(const std::filesystem::path&, std::string_view signature, std::string_view reply)>
      record_reflection;
  // The prompt block of past pitfalls of the same kind; empty when none.
  std::function<std::string(const std::filesystem::path&, std::string_view error)> recurring_errors_block;
  // Marks the matching pitfall fixes as validated; how many were marked.
  std::function<std::size_t(const std::filesystem::path&, const std::vector<std::string>&)> validate_fixes;
};

// The learned stores of a real run under the project's `.tolvar`: the
// pitfall store (`dev-errors.jsonl`), the beliefs of the lessons shown, the
// dev-error knowledge base's classes and the post-mortem reflections.
RepairLearning default_repair_learning();

// Verification of a phase's build (the real-source check in a real run).
using BuildVerifier = std::function<RealSourceCheck(const AgentRunner&, state::Phase, LiveFlag)>;

// "\n\n## Diagnosis (error class: {id})\n根本原因: {cause}\n建议修法: {remedy}\n先按上面的诊断修，再泛化排查其他同类问题。"
std::string diagnosis_section(const DevErrorClass& error_class);

// The repair turn's request: the error, its diagnosis and recurring-errors
// block (either may be empty), and the original requirement.
phases::PromptPair repair_request(state::Phase phase, std::string_view failure, std::string_view diagnosis,
                                  std::string_view recurring, std::string_view requirement);

void repair_build_failure_with(const AgentRunner& runner, state::Phase phase, LiveFlag live,
                               const BuildVerifier& verify, const RepairLearning& learning,
                               std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
