#pragma once

// The review report, `output/<slug>-review-report.md`: the case for merge as
// a checklist of nine claims (CI integrity, API contract, acceptance,
// requirement coverage, build & test verification, quality gate, security
// scan, runtime evidence, rollback), each citing the file or number it rests
// on. A claim whose source is missing, or that has nothing to check, is
// "not checked" and says so ("Not checked — …"), never a verified one; so
// building the report never fails, and only writing it can. The headline
// calls the change ready for human review only when no claim blocks and
// none went unchecked.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::verify {

// `NotChecked`: nothing was there to check the claim against. `Context`: a
// line for the reviewer that claims nothing (how to roll back).
enum class ClaimStatus { Verified, Caveat, Blocking, NotChecked, Context };

struct ReviewClaim {
  std::string title;
  std::string detail;  // Markdown, written into the checklist unchanged
  ClaimStatus status = ClaimStatus::Context;
};

struct ReviewReport {
  std::string title;  // the sanitized slug
  std::vector<ReviewClaim> claims;  // always nine, in the fixed order
};

// Whether any claim is blocking: the verdict line and mergeability rule.
bool is_blocking(const ReviewReport& report);

// The claims nothing was there to check.
std::size_t unchecked_claims(const ReviewReport& report);

// The report's headline: blocking, not checked (with the count), or ready
// for human review.
std::string review_headline(const ReviewReport& report);

ReviewReport build_review_report(const std::filesystem::path& root, std::string_view slug);

// The whole Markdown document.
std::string reviewer_checklist(const ReviewReport& report);

// The claims as terminal lines, "  [tag] Title — reason" each, with the tags
// "ok", "!!", "XX" and "--" (context or not checked); the reason is the
// claim's detail, so a caveat or a block never shows without its cause.
std::string review_claim_lines(const ReviewReport& report);

// Builds, renders and writes the report; returns the path. Throws `Error`
// when `output/` cannot be created or the file cannot be written.
std::filesystem::path write_review_report(const std::filesystem::path& root, std::string_view slug);

// Advances `listing` to its next proof pack and returns that entry's path;
// none when the listing holds no further one.
std::optional<std::filesystem::path> find_proof_pack(std::filesystem::directory_iterator& listing);

}  // namespace tolvar::agent::verify
