#pragma once

// Which functional requirements of the PRD no task mentions: the ids
// ("FR-" and a number) of `output/<slug>-prd.md` that no plan or task list
// of the run cites. Pure reads; never fails.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::quality {

// The requirement ids of a text, as "FR-" and the number zero-padded to three
// digits ("fr-7" → "FR-007"); a number beyond 32 bits keeps its digits as
// written. A range ("FR-001…FR-006", "FR-001 - FR-006", "FR-001 to 006")
// stands for every id in it. Ordered by bytes, without repeats.
std::set<std::string> extract_fr_ids(std::string_view text);

// The PRD's ids that the execution plan, the director's saved plan
// (`.tolvar/plan.json`) and the newest change's `tasks.md` do not cite, in
// id order. A missing or unreadable file reads as empty.
std::vector<std::string> requirement_coverage(const std::filesystem::path& root, std::string_view slug);

}  // namespace tolvar::agent::quality
