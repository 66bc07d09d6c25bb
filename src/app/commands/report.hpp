#pragma once

// `tolvar report`: writes the QK-EVID-004 compliance mapping from the
// workspace's evidence and prints the project-health block (placeholder debt
// against the debt ledger, learned lessons, the pitfall knowledge base).
// With `--review` it runs and stores the pre-PR security scan instead, writes
// the review report and lists its claims.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "agent/quality/debt_ledger.hpp"

namespace tolvar::app::commands {

struct ReportOptions {
  std::optional<std::string> slug;
  std::optional<std::filesystem::path> project_root;
  bool review = false;
};

// Throws `Error` when the root cannot be resolved, and for a review with a
// blocking claim.
void run_report(const ReportOptions& options, std::ostream& out);

// How the current findings compare with the ledger.
struct DebtComparison {
  std::uint64_t open = 0;      // current findings, duplicates included
  std::uint64_t fresh = 0;     // identities found now and not in the ledger
  std::uint64_t resolved = 0;  // identities in the ledger and not found now
  std::int64_t net = 0;        // fresh - resolved
};
DebtComparison compare_debt(const std::vector<agent::quality::DebtItem>& current,
                            const std::vector<agent::quality::DebtItem>& ledger);

// The health block's tech-debt lines (without the block header).
std::string tech_debt_lines(const std::vector<agent::quality::DebtItem>& current,
                            const std::vector<agent::quality::DebtItem>& ledger);

// The learned-lessons lines for the collected note files.
std::string learned_lessons_lines(const std::vector<std::filesystem::path>& notes);

}  // namespace tolvar::app::commands
