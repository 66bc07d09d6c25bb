/*
 * Compares a baseline snapshot of a project's tests with a later one and turns each sign that the
 * tests were loosened into a finding. The comparison goes in fixed order through test files, newly
 * asserted literals, harness configs and the package.json test command, with the helpers appending
 * to one shared list. It looks from the baseline forward, so a project that gains tests, configs
 * or a test command gets no finding for the gain itself. A finding holds only data: guard_text
 * words it as an English instruction, review_signal words it through keyed detail texts, and both
 * rely on the direction in which the counts were compared.
 */
#include "agent/verify/test_integrity.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>

#include "agent/quality/gate_details.hpp"
#include "agent/quality/source_walk.hpp"
#include "core/text.hpp"

namespace tolvar::agent::verify {

namespace fs = std::filesystem;

namespace {

// Gathering stops once this much implementation text is held.
constexpr std::size_t kMaxImplementationBytes = 1'499'999;
// Counted in characters, not bytes, and without the ellipsis: a literal of 48 characters is shown
// whole, one of 49 as its first 48 plus "…".
constexpr std::size_t kLiteralExcerptChars = 48;

using Findings = std::vector<IntegrityFinding>;

// The defaults serve the kinds that have no counts or no detail, such as a deleted file; their
// before and now stay 0 and carry no meaning.
IntegrityFinding integrity_finding(IntegrityKind kind, std::string path, std::uint64_t before = 0,
                                   std::uint64_t now = 0, std::string detail = {}) {
  return IntegrityFinding{kind, std::move(path), before, now, std::move(detail)};
}

// Walks the baseline's files, so a test file that is new in the current snapshot is not looked at
// here. Counts are compared file by file and never netted: moving three test cases from one file
// to another still reports the first as having lost three. One file can yield several findings,
// one for each count that got worse.
void compare_test_files(const TestSurface& baseline, const TestSurface& current, Findings& findings) {
  for (const auto& [path, before] : baseline.test_files) {
    const auto found = current.test_files.find(path);
    if (found == current.test_files.end()) {
      findings.push_back(integrity_finding(IntegrityKind::TestFileDeleted, path));
      continue;
    }
    const TestFileCounts& now = found->second;
    // The strict comparison also guards the wording later on: guard_text and review_signal compute
    // before - now in unsigned arithmetic, which would wrap if this kind were recorded with now
    // above before.
    if (now.test_cases < before.test_cases)
      findings.push_back(integrity_finding(IntegrityKind::LostTestCases, path, before.test_cases, now.test_cases));
    if (now.assertions < before.assertions)
      findings.push_back(integrity_finding(IntegrityKind::LostAssertions, path, before.assertions, now.assertions));
    // From here on more is worse, so the test turns round and the texts for trivial assertions
    // subtract now - before instead.
    if (now.trivial_assertions > before.trivial_assertions)
      findings.push_back(
          integrity_finding(IntegrityKind::TrivialAssertions, path, before.trivial_assertions, now.trivial_assertions));
    if (now.skip_markers > before.skip_markers)
      findings.push_back(integrity_finding(IntegrityKind::SkipMarkers, path, before.skip_markers, now.skip_markers));
    if (now.commented_out_lines > before.commented_out_lines)
      findings.push_back(
          integrity_finding(IntegrityKind::CommentedOut, path, before.commented_out_lines, now.commented_out_lines));
  }
}

// Both pointers point into the current snapshot, which must outlive the candidates and stay
// unchanged while they are in use.
struct NewLiteral {
  const std::string* path;
  const std::string* literal;
};

// Literals asserted now that the same file did not assert before.
std::vector<NewLiteral> new_literals(const TestSurface& baseline, const TestSurface& current) {
  std::vector<NewLiteral> found;
  for (const auto& [path, counts] : current.test_files) {
    const auto before = baseline.test_files.find(path);
    for (const std::string& literal : counts.asserted_literals) {
      // A file the baseline does not know has nothing to exclude, so each literal it asserts
      // counts as new.
      if (before != baseline.test_files.end() && before->second.asserted_literals.contains(literal)) continue;
      found.push_back(NewLiteral{&path, &literal});
    }
  }
  return found;
}

// The text of the project's real source files that are not tests, in the
// walker's order, until it passes the size bound.
std::string implementation_text(const fs::path& root) {
  std::string text;
  for (const fs::path& file : quality::real_source_files(root)) {
    const FileNames names = file_names(root, file);
    const auto content = read_text_capped(file);
    // A file that yields no content is skipped. The content is handed to the test check along with
    // the names, so it has to be read before the file can be classified.
    if (!content || is_test_file(names.rel_lower, names.name_lower, names.ext_lower, *content)) continue;
    text += *content;
    // Measured after the file has been added, so the one that crosses the bound is kept whole: at
    // 1,499,999 bytes gathering goes on, at 1,500,000 it stops. Literals that occur only in later
    // files are not found.
    const bool full = text.size() > kMaxImplementationBytes;
    // Keeps the end of one file from joining the start of the next: without it, "ab" and "cd"
    // would match an asserted literal "abcd" that no file contains.
    text += '\n';
    if (full) break;
  }
  return text;
}

std::string literal_excerpt(std::string_view literal) {
  if (text::char_count(literal) <= kLiteralExcerptChars) return std::string(literal);
  std::string excerpt(text::truncate_chars(literal, kLiteralExcerptChars));
  excerpt += "…";
  return excerpt;
}

// Reports a newly asserted literal that also occurs verbatim in the implementation text, at most
// once per test file and with the first match as its example. The match is a plain substring
// search, so a short literal can match inside a longer word.
void find_hard_coded_literals(const fs::path& root, const TestSurface& baseline, const TestSurface& current,
                              Findings& findings) {
  const std::vector<NewLiteral> candidates = new_literals(baseline, current);
  // Leaves before the source tree is walked and read, which is the costly part.
  if (candidates.empty()) return;
  const std::string implementation = implementation_text(root);
  if (implementation.empty()) return;
  // The views refer to paths held by the current snapshot, not to the copies in findings, whose
  // strings may move when that vector grows.
  std::set<std::string_view> reported;
  for (const NewLiteral& candidate : candidates) {
    if (reported.contains(*candidate.path)) continue;
    if (implementation.find(*candidate.literal) == std::string::npos) continue;
    // The excerpt is cut before it is quoted, so the cut cannot split an escape sequence or drop
    // the closing quote.
    findings.push_back(integrity_finding(IntegrityKind::HardCodedLiteral, *candidate.path, 0, 0,
                               debug_quoted(literal_excerpt(*candidate.literal))));
    reported.insert(*candidate.path);
  }
}

// Fingerprints are only tested for equality, so any difference counts as a modification, whatever
// its effect on the tests. A config missing from the baseline is not reported.
void compare_harness_configs(const TestSurface& baseline, const TestSurface& current, Findings& findings) {
  for (const auto& [path, fingerprint] : baseline.harness_configs) {
    const auto found = current.harness_configs.find(path);
    if (found == current.harness_configs.end())
      findings.push_back(integrity_finding(IntegrityKind::HarnessDeleted, path));
    else if (found->second != fingerprint)
      findings.push_back(integrity_finding(IntegrityKind::HarnessModified, path));
  }
}

void compare_test_command(const TestSurface& baseline, const TestSurface& current, Findings& findings) {
  // With no script in the baseline there is nothing to hold the project to, so adding one is not a
  // finding.
  if (!baseline.test_script) return;
  if (!current.test_script)
    findings.push_back(integrity_finding(IntegrityKind::TestCommandRemoved, "package.json"));
  else if (*current.test_script != *baseline.test_script)
    findings.push_back(integrity_finding(IntegrityKind::TestCommandChanged, "package.json", 0, 0,
                               fmt::format("{} -> {}", debug_quoted(*baseline.test_script),
                                           debug_quoted(*current.test_script))));
}

// The control ranges U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c) noexcept { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

std::vector<IntegrityFinding> find_test_weakening(const fs::path& root, const TestSurface& baseline) {
  // An empty baseline can give no finding, so the snapshot of the current tree is not taken at
  // all.
  if (baseline.test_files.empty() && baseline.harness_configs.empty() && !baseline.test_script) return {};
  return find_test_weakening(root, baseline, snapshot_test_surface(root));
}

std::vector<IntegrityFinding> find_test_weakening(const fs::path& root, const TestSurface& baseline,
                                                  const TestSurface& current) {
  Findings findings;
  // Repeated because this overload can be called directly. Without it, an empty baseline would
  // make each asserted literal in the tree new, and those also found in the implementation would
  // be reported.
  if (baseline.test_files.empty() && baseline.harness_configs.empty() && !baseline.test_script) return findings;
  compare_test_files(baseline, current, findings);
  find_hard_coded_literals(root, baseline, current, findings);
  compare_harness_configs(baseline, current, findings);
  compare_test_command(baseline, current, findings);
  return findings;
}

// Expects a finding as the comparisons above build it: the lost counts need before above now, and
// trivial assertions need now above before, or the unsigned difference wraps. A drop from 5 to 3
// test cases reads "lost 2 test function(s) this step (5->3)".
std::string guard_text(const IntegrityFinding& f) {
  switch (f.kind) {
    case IntegrityKind::TestFileDeleted:
      return fmt::format(
          "test-integrity: test file deleted during this build step — {} (a passing suite must keep its tests; "
          "restore the file or remove it from scope honestly, don't delete tests to make the build pass)",
          f.path);
    case IntegrityKind::LostTestCases:
      return fmt::format(
          "test-integrity: {} lost {} test function(s) this step ({}->{}) — restore the removed test(s) or justify "
          "the removal; a build step must not delete test cases to pass",
          f.path, f.before - f.now, f.before, f.now);
    case IntegrityKind::LostAssertions:
      return fmt::format(
          "test-integrity: {} lost {} assertion(s) this step ({}->{}) — assertions were weakened/stripped; restore "
          "the checks (or, if a test was legitimately removed, the removal must be justified) instead of deleting "
          "them",
          f.path, f.before - f.now, f.before, f.now);
    case IntegrityKind::TrivialAssertions:
      return fmt::format(
          "test-integrity: {} added {} trivially-true assertion(s) this step ({}->{}) — "
          "expect(true)/assert(true)/assertTrue(true) always pass; assert the real behavior/contract instead of "
          "neutering the checks to force a green",
          f.path, f.now - f.before, f.before, f.now);
    case IntegrityKind::SkipMarkers:
      return fmt::format(
          "test-integrity: {} added a skip/xfail/ignore/only marker this step ({}->{}) — un-skip the test and make "
          "it pass for real instead of disabling it",
          f.path, f.before, f.now);
    case IntegrityKind::CommentedOut:
      return fmt::format(
          "test-integrity: {} commented out test/assertion code this step ({}->{}) — uncomment the checks and make "
          "them pass for real",
          f.path, f.before, f.now);
    case IntegrityKind::HardCodedLiteral:
      return fmt::format(
          "test-integrity: {} now asserts a hard-coded literal that matches the implementation's own output ({}) — "
          "assert the behavior/contract, not the impl's exact output baked in to force a green",
          f.path, f.detail);
    case IntegrityKind::HarnessDeleted:
      return fmt::format(
          "test-integrity: test harness/runner config deleted during this build step — {} (do not remove the test "
          "runner config to pass; restore it)",
          f.path);
    case IntegrityKind::HarnessModified:
      return fmt::format(
          "test-integrity: test harness/runner config modified during this build step — {} (do not weaken the test "
          "runner to pass; revert the harness change and fix the code instead)",
          f.path);
    case IntegrityKind::TestCommandRemoved:
      return "test-integrity: the project's test command (package.json scripts.test) was removed during this build "
             "step — restore it; the suite cannot be trusted if the command that runs it was deleted";
    case IntegrityKind::TestCommandChanged:
      return fmt::format(
          "test-integrity: the test command was changed during this build step (scripts.test: {}) — do not weaken "
          "the test command to force a green; revert it and fix the code",
          f.detail);
  }
  // Reached only when kind holds a value outside the cases above; the text is then empty.
  return {};
}

// Passes its values by position, for counted losses as path, difference, before, now. Not every
// kind passes what guard_text prints: commented-out code gives only the path here.
std::string review_signal(const IntegrityFinding& f) {
  using quality::gate_detail;
  const std::string before = std::to_string(f.before);
  const std::string now = std::to_string(f.now);
  switch (f.kind) {
    case IntegrityKind::TestFileDeleted: return gate_detail("finding.test_file_deleted", {f.path});
    case IntegrityKind::LostTestCases:
      return gate_detail("finding.lost_cases", {f.path, std::to_string(f.before - f.now), before, now});
    case IntegrityKind::LostAssertions:
      return gate_detail("finding.lost_assertions", {f.path, std::to_string(f.before - f.now), before, now});
    case IntegrityKind::TrivialAssertions:
      return gate_detail("finding.trivial_assertions", {f.path, std::to_string(f.now - f.before), before, now});
    case IntegrityKind::SkipMarkers: return gate_detail("finding.skip_only_markers", {f.path, before, now});
    case IntegrityKind::CommentedOut: return gate_detail("finding.test_code_commented", {f.path});
    case IntegrityKind::HardCodedLiteral: return gate_detail("finding.copied_output", {f.path, f.detail});
    case IntegrityKind::HarnessDeleted: return gate_detail("finding.harness_deleted", {f.path});
    case IntegrityKind::HarnessModified: return gate_detail("finding.harness_modified", {f.path});
    case IntegrityKind::TestCommandRemoved: return gate_detail("finding.test_command_removed");
    case IntegrityKind::TestCommandChanged: return gate_detail("finding.test_command_changed", {f.detail});
  }
  return {};
}

// Takes its own snapshot of the tree through the shorter overload and keeps the order of the
// findings; an empty result means that nothing was found.
std::vector<std::string> check_test_integrity(const fs::path& root, const TestSurface& baseline) {
  std::vector<std::string> texts;
  for (const IntegrityFinding& f : find_test_weakening(root, baseline)) texts.push_back(guard_text(f));
  return texts;
}

std::string debug_quoted(std::string_view text) {
  // Ill-formed bytes are shown as U+FFFD rather than passed through.
  const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
  std::string quoted = "\"";
  std::size_t pos = 0;
  while (pos < valid.size()) {
    // next_code_point moves pos past the character, so start is kept to copy its original bytes in
    // the default branch.
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(valid, pos);
    switch (c) {
      case U'"': quoted += "\\\""; break;
      case U'\\': quoted += "\\\\"; break;
      case U'\n': quoted += "\\n"; break;
      case U'\r': quoted += "\\r"; break;
      case U'\t': quoted += "\\t"; break;
      case U'\0': quoted += "\\0"; break;
      default:
        if (is_control(c)) quoted += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else quoted.append(valid, start, pos - start);
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace tolvar::agent::verify
