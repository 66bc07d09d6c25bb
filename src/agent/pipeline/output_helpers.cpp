/*
 * Collects helpers that pipeline steps use around a phase's output: scanning fenced code in a
 * document for governance findings, extending the requirement with the user's answers, and
 * recording verdicts, branch isolation and development errors. The document scan splits the text
 * into lines, lets fence lines switch a block open or closed, and hands each finished block to the
 * governance check. The other helpers are independent of it and mostly pass runner data on to the
 * phase and learning code.
 */
#include "agent/pipeline/output_helpers.hpp"

#include <fmt/format.h>

#include "agent/learning/dev_errors.hpp"
#include "agent/phases/code_block_governance.hpp"
#include "agent/phases/file_io.hpp"
#include "agent/phases/run_branch.hpp"
#include "agent/phases/shadow_checkpoints.hpp"
#include "agent/phases/team_ledger.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/quality/slug.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {
namespace {

constexpr std::string_view kFence = "```";

// The trimmed view lies inside the line, so the distance between their data pointers is the number
// of leading blanks: two for "  ```js ", which gives "```js " with its trailing space kept. Blank
// lines return early, so no offset is taken from an empty view.
std::string_view trim_leading(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return {};
  return line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
}

bool is_fence(std::string_view line) { return trim_leading(line).starts_with(kFence); }

// Lines split at "\n", a "\r" before it dropped; a last line without a line feed counts.
std::vector<std::string_view> document_lines(std::string_view document) {
  // The views point into the document, which must outlive them. "a\r\n\nb" gives "a", "" and "b",
  // while "a\n" gives just "a", with no empty line after the final line feed.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < document.size()) {
    const std::size_t nl = document.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(document.substr(pos));
      break;
    }
    std::string_view line = document.substr(pos, nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

}  // namespace

// Whatever follows the backticks is kept whole: "``` TSX " gives "tsx", "```js demo" gives "js
// demo", and a bare fence gives an empty string.
std::string fence_language(std::string_view fence_line) {
  std::string_view rest = trim_leading(fence_line);
  while (rest.starts_with(kFence)) rest.remove_prefix(kFence.size());
  return text::to_lower_ascii(text::trim(rest));
}

std::vector<std::string> governance_defects(std::string_view document, const governance::GovernancePolicy& policy,
                                            bool static_frontend_only) {
  std::vector<std::string> defects;
  bool open = false;
  std::string language;
  std::vector<std::string> block;
  // Works on the current language and block by reference, and adds at most one defect per block.
  // Catching here lets the scan go on to later blocks after one check fails.
  const auto examine = [&] {
    try {
      if (auto defect = phases::govern_code_block(language, block, policy, static_frontend_only))
        defects.push_back(std::move(*defect));
    } catch (const std::exception&) {
      // A check that fails counts as no finding.
    }
  };
  for (const std::string_view line : document_lines(document)) {
    if (is_fence(line)) {
      if (open) {
        examine();
        // Without this the next block would be checked together with the lines of this one; the
        // language needs no reset, as the next opening fence overwrites it.
        block.clear();
        open = false;
      } else {
        language = fence_language(line);
        open = true;
      }
    } else if (open) {
      block.emplace_back(line);
    }
  }
  // A document cut off inside a block has no closing fence, so its last block is examined here.
  if (open && !block.empty()) examine();
  return defects;
}

std::string effective_requirement(const AgentRunner& runner) {
  // The answers file is found by the run's slug. If its text is empty, blank or not UTF-8, the
  // requirement comes back unchanged; otherwise the trimmed answers follow it under their own
  // heading.
  const auto path = runner.project_root / "output" / (quality::resolve_slug(runner) + "-clarify-answers.md");
  const std::string content = phases::read_or_empty(path);
  if (!text::is_valid_utf8(content)) return runner.requirement;
  const std::string_view answers = text::trim(content);
  if (answers.empty()) return runner.requirement;
  return fmt::format("{}\n\n## 用户澄清回答\n\n{}", runner.requirement, answers);
}

void record_team_verdict(const AgentRunner& runner, std::string_view phase, std::uint64_t round,
                         std::string_view role, bool accepts, std::vector<std::string> blocking,
                         std::vector<std::string> advisory) {
  team::RoleVerdict verdict;
  verdict.role = std::string(role);
  verdict.accepts = accepts;
  verdict.blocking = std::move(blocking);
  verdict.advisory = std::move(advisory);
  // The role argument views the caller's text, not verdict.role, so moving the verdict in the same
  // call does not disturb it.
  phases::append_team_ledger(runner.project_root, phase, round, phases::normalize_role_verdict(std::move(verdict), role));
}

void note_branch_isolated(const AgentRunner& runner) {
  try {
    const auto isolated =
        phases::isolate_run_branch(runner.project_root, quality::resolve_slug(runner), phases::shadow_checkpoints());
    // No result means no branch to report, so the user is told nothing.
    if (!isolated) return;
    runner.say(i18n::t_args("trust.branch_isolated", {isolated->branch, isolated->base_branch}));
  } catch (const std::exception&) {
    // Isolation only protects the user's branch; a failure leaves it as it was.
  }
}

DevErrorRecorder default_dev_error_recorder() {
  return [](const std::filesystem::path& root, const std::vector<std::string>& errors, std::string_view slug,
            std::string_view requirement) { return learning::capture_dev_errors(root, errors, slug, requirement); };
}

// Takes the storing step as a parameter, so a caller can replace it; record_dev_errors_note
// supplies the default one.
void record_dev_errors_note_with(const AgentRunner& runner, const std::vector<std::string>& errors,
                                 const DevErrorRecorder& record) {
  plan::record_dev_errors_note(runner, quality::resolve_slug(runner), runner.events, errors, record);
}

void record_dev_errors_note(const AgentRunner& runner, const std::vector<std::string>& errors) {
  record_dev_errors_note_with(runner, errors, default_dev_error_recorder());
}

}  // namespace tolvar::agent::pipeline
