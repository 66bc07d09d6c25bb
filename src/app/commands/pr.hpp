#pragma once

// `tolvar pr [--create]`: a finished run as a GitHub pull request whose body
// is the run's own evidence (the review report, then a proof-pack summary).
// The body is always written to output/<slug>-pr-body.md and the readiness
// checks and branch plan are always printed; only with `--create`, every
// prerequisite met and the user's consent does it commit the run's own
// artefacts on a feature branch, push plainly and open the PR with `gh`.
// Any failure on the way falls back to printed manual steps; nothing is
// force-pushed, nothing rewritten, nothing rolled back.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/verify/pull_request.hpp"
#include "agent/verify/review_report.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app::commands {

struct PrOptions {
  std::optional<std::string> slug;
  std::optional<std::filesystem::path> project_root;
  bool create = false;
  bool yes = false;
};

// What the command leans on besides git, replaceable for tests.
struct PrServices {
  // Asks a yes/no question on the console.
  std::function<bool(std::string_view question)> confirm;
  // The GitHub CLI: a path, or a bare name searched on PATH.
  std::string gh_program = "gh";
};

PrServices default_pr_services();

// The PR body: the reviewer checklist of `sanitized_slug`'s review report,
// then the summary of the newest proof pack under release/ (or a note that
// there is none yet).
std::string build_pr_body(const std::filesystem::path& root, std::string_view sanitized_slug);
// The same for a review report already built.
std::string pr_body_from(const std::filesystem::path& root, const agent::verify::ReviewReport& review);

// The five prerequisites of opening the PR automatically, with the base and
// current branches and whether there are user changes to put in it.
agent::verify::PrReadiness check_pr_readiness(const std::filesystem::path& root, const std::string& gh_program);

// The run's own files that a PR commit may stage: the entries of output/ and
// release/ named after the body file's stem ("<stem>-…" or
// "proof-pack-<stem>-…"), as root-relative texts in byte order.
std::vector<std::string> pr_artifact_paths(const std::filesystem::path& root, std::string_view body_path);

// The fallback notice, then the manual steps.
void print_pr_fallback(std::ostream& out, const agent::verify::PrReadiness& readiness, std::string_view slug,
                       std::string_view body_path, i18n::Lang lang);

// The handler. Throws `Error` only when no root was given and the current
// directory cannot be read; every other failure is reported on `out`.
void run_pr(const PrOptions& options, std::ostream& out);
void run_pr(const PrOptions& options, std::ostream& out, const PrServices& services);

}  // namespace tolvar::app::commands
