#pragma once

// Content versions of the three planning documents in `output/`, recorded
// next to the plan, and the kinds of document changed since; the plan builds
// its staleness on these.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/state/acceptance_check.hpp"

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

// The kinds of the core documents whose content differs from the recorded
// version, in listing order; a document never recorded does not count.
std::vector<std::string> changed_document_kinds(const std::filesystem::path& root);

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
