#pragma once

// The brownfield brief `TOLVAR.md`: a short Markdown text for the base that
// will work on an adopted project. It says the project exists and must be
// changed incrementally, restates what adoption found and lays down hard
// boundaries.

#include <filesystem>
#include <string>

#include "agent/adopt/adopt_record.hpp"

namespace tolvar::agent::adopt {

inline constexpr std::string_view kBriefPath = "TOLVAR.md";

// The brief's text for `report`; values go in as they are.
std::string brownfield_brief_text(const AdoptReport& report);

// Outcome of writing the brief: the project-relative path written, or the
// message "write TOLVAR.md: <error>".
struct BriefWrite {
  bool written = false;
  std::string text;
};

// Writes the brief whole to `TOLVAR.md` in `root`, replacing what was there
// (never through a link). Never throws.
BriefWrite render_brownfield_brief(const std::filesystem::path& root, const AdoptReport& report);

}  // namespace tolvar::agent::adopt
