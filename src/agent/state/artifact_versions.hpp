#pragma once

// Content versions of the three planning documents in `output/`, recorded
// next to the plan; on resume, the plan steps that consumed a changed
// document (and every step downstream of them) go back to pending.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/state/acceptance_check.hpp"
#include "agent/plan/plan.hpp"

namespace tolvar::agent::state {

// "prd", "architecture" or "uiux" for a core document's file name; else none.
std::optional<std::string> document_kind(std::string_view file_name);

// 16 lower-case hex digits of the 64-bit FNV-1a hash of the trimmed text.
std::string content_version(std::string_view text);

// (kind, version) of the core documents now in `<root>/output`, in listing order.
std::vector<std::pair<std::string, std::string>> current_artifact_versions(const std::filesystem::path& root);

std::filesystem::path artifact_versions_path(const std::filesystem::path& root);

// The recorded versions; empty when missing or malformed.
std::map<std::string, std::string> read_artifact_versions(const std::filesystem::path& root);

void record_artifact_versions(const std::filesystem::path& root);

// Marks stale (pending) every step that consumes an affected kind of a
// changed document, and every step downstream; returns the ids marked.
std::vector<std::string> mark_stale_steps(plan::Plan& plan, const std::vector<std::string>& changed_kinds);

// The kinds of the core documents whose content differs from the recorded
// version, in listing order; a document never recorded does not count.
std::vector<std::string> changed_document_kinds(const std::filesystem::path& root);

std::optional<plan::Plan> detect_changed_artifacts(const std::filesystem::path& root);

// Before a goal's work turn: the steps that consume a core document changed
// since the recorded versions, and every step downstream of them, go back to
// pending, and the plan is saved (a failed save is dropped). Nothing without
// a plan.
void reset_stale_steps(std::optional<plan::Plan>& plan, const std::filesystem::path& root);

bool has_unfinished_run(const std::filesystem::path& root);

void activate_ready_steps(std::optional<plan::Plan>& plan, const events::EventSink& sink);

void persist_plan_update(std::optional<plan::Plan>& plan, const std::filesystem::path& root,
                         const events::EventSink& sink);

struct DriftSkip {
  bool operator==(const DriftSkip&) const = default;
};
struct DriftPass {
  bool operator==(const DriftPass&) const = default;
};
struct DriftGap {
  std::string note;
  bool operator==(const DriftGap&) const = default;
};
using DriftVerdict = std::variant<DriftSkip, DriftPass, DriftGap>;

DriftVerdict contract_drift_note(const std::optional<AcceptanceCheck>& check);

}  // namespace tolvar::agent::state
