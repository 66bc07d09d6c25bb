#pragma once

// The director's read-only verify checks over the project's files and the
// delivery step at the end of a director or team build.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/plan/plan.hpp"
#include "agent/state/acceptance_check.hpp"

namespace tolvar::agent::phases {

using state::AcceptanceCheck;

// "qa" → qa-engineer, "fe" → frontend-engineer … (trimmed, ASCII lower-cased).
std::optional<plan::Seat> seat_from_label(std::string_view label);

// Check `contract`: one line per non-blank line of the spec-gap report, its
// "- " bullet marker removed.
AcceptanceCheck floor_findings_lines(std::string_view gap_report);

// Check `source-present`: the number of real source files, or the
// document-task line when there are none and the goal only asks for a document.
AcceptanceCheck describe_source_presence(const std::filesystem::path& root, std::string_view goal);

// Check `design-tokens-present` over the design-token files found in the project.
AcceptanceCheck check_design_tokens_present(const std::filesystem::path& root,
                                            const std::vector<std::filesystem::path>& token_files);

struct DeliveryOutcome {
  std::vector<std::string> artifacts;     // project-relative, "/"-separated, each once
  std::vector<std::string> missing_docs;  // core documents not produced
  bool assembled = false;
};

// What `finalize` needs of the run.
struct DeliveryRequest {
  std::filesystem::path root;
  std::string slug;  // resolved
  std::optional<RoutePlan> route;
  bool settled_clean = false;
  // Writes the delivery artifacts and returns their paths; throws on failure.
  std::function<std::vector<std::filesystem::path>()> write_delivery_artifacts;
};

// Withholds delivery from an unfinished build, keeps a fast build free of
// document ceremony, reports missing core documents (never fabricates them)
// and assembles the proof pack. Progress lines go to `sink`.
DeliveryOutcome finalize(const DeliveryRequest& request, const events::EventSink& sink);

// A path relative to `root` (whole when outside it), "/"-separated.
std::string display_relative(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace tolvar::agent::phases
