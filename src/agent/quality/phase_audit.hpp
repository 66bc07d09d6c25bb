#pragma once

// Audit rows of the phases' own writes in `.tolvar/audit/tool-calls.jsonl`.

#include <filesystem>
#include <string_view>

namespace tolvar::agent::quality {

// One row with the decision "audit" and no session id; the actor is stored as
// the row's tool. Failures are ignored.
void record_phase_audit(const std::filesystem::path& root, std::string_view actor, const std::filesystem::path& file,
                        std::string_view clause, std::string_view reason);

}  // namespace tolvar::agent::quality
