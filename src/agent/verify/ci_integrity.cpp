#include "agent/verify/ci_integrity.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "agent/phases/git.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/verify/test_integrity.hpp"
#include "agent/verify/test_surface.hpp"
#include "agent/verify/test_surface_git.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::verify {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCiTitleKey = "review_claim.t_ci";
constexpr std::size_t kShownSignals = 5;

// Tried in this order as the branch the change set left from.
constexpr std::array<std::string_view, 4> kBaseCandidates{"origin/main", "origin/master", "main", "master"};

constexpr std::array<std::string_view, 3> kTestPathFragments{"/tests/", "/test/", "__tests__"};
// The bare forms ("test.ts") count too, so "src/latest.ts" reads as a test file.
constexpr std::array<std::string_view, 13> kTestNameEndings{
    "_test.go", "_test.py", "test.ts",  "test.tsx",  "test.js",   "test.jsx", ".test.ts",
    ".test.tsx", ".test.js", ".spec.ts", ".spec.tsx", ".spec.js", "_spec.rb"};

// Matched as written (case-sensitive).
constexpr std::array<std::string_view, 12> kAddedSkipMarkers{
    "it.skip",   "describe.skip",     "test.skip",      "xit(",      "xdescribe(", "#[ignore]",
    "#[ignore ", "@pytest.mark.skip", "@unittest.skip", "@Disabled", "@Ignore",    "t.Skip("};

// Every YAML file and every shell script counts as a CI file, wherever it lies.
constexpr std::array<std::string_view, 6> kCiPathFragments{".github/workflows/", ".gitlab-ci", ".circleci",
                                                           "azure-pipelines",    "jenkinsfile", "/makefile"};
constexpr std::array<std::string_view, 5> kCiNameEndings{".yml", ".yaml", ".sh", ".bash", "makefile"};

constexpr std::array<std::string_view, 6> kCiFileDirectives{"|| true",           "|| exit 0",        "if: false",
                                                            "if: ${{ false }}", "if: ${{false}}", "if: 'false'"};
constexpr std::array<std::string_view, 4> kAnyFileDirectives{"continue-on-error: true", "--passwithnotests",
                                                             "--no-verify", "fail_ci_if_error: false"};

// Files that define the CI pipeline itself: a step removed or commented out
// there no longer runs.
constexpr std::array<std::string_view, 9> kCiDefinitionFragments{
    ".github/workflows/", ".gitlab-ci", ".circleci/", "azure-pipelines", "jenkinsfile", "bitbucket-pipelines",
    ".travis.yml",        ".drone.yml", "/makefile"};

// Words of a command that make it a test, lint, type-check or build step.
constexpr std::array<std::string_view, 33> kCheckCommandWords{
    "test",   "tests",   "pytest",  "jest",    "vitest",        "mocha",     "ava",       "tox",      "nox",
    "ctest",  "rspec",   "phpunit", "unittest", "nextest",      "lint",      "eslint",    "ruff",     "flake8",
    "pylint", "mypy",    "clippy",  "golangci-lint", "tsc",     "typecheck", "type-check", "build",   "check",
    "vet",    "coverage", "prettier", "stylelint", "verify",    "spec"};

// How a line of a test file begins when it is a comment.
constexpr std::array<std::string_view, 5> kTestCommentOpeners{"//", "#", "/*", "*", "--"};
// Test or assertion code (lower-cased text).
constexpr std::array<std::string_view, 10> kTestCodeMarkers{"assert", "expect(", ".should", "it(",       "test(",
                                                            "describe(", "def test_", "func test", "#[test]", "@test"};

// The claim's texts as catalog keys: the report is read in the user's language.
constexpr std::string_view kCiNoDiffKey = "review_claim.ci_no_diff";
constexpr std::string_view kCiCleanKey = "review_claim.ci_clean";

template <std::size_t N>
bool ends_with_any(std::string_view text, const std::array<std::string_view, N>& table) {
  for (std::string_view entry : table)
    if (text.ends_with(entry)) return true;
  return false;
}

bool is_test_path(std::string_view file) {
  if (file.empty()) return false;
  const std::string lowered = text::to_lower_ascii(file);
  return state::contains_any(lowered, kTestPathFragments) || ends_with_any(lowered, kTestNameEndings);
}

bool is_ci_file(std::string_view file) {
  const std::string lowered = text::to_lower_ascii(file);
  return state::contains_any(lowered, kCiPathFragments) || ends_with_any(lowered, kCiNameEndings);
}

// A letter or digit of any script.
bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The character that ends just before byte `pos` (0 < pos); U+FFFD where the
// bytes there are no UTF-8 character. Steps back at most one character's length.
char32_t char_before(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t end = start;
  const char32_t c = text::next_code_point(text, end);
  return end == pos ? c : U'\uFFFD';
}

// An occurrence counts at the start of the text or after a character that
// is neither alphanumeric nor "_": "submit.skip()" holds no "it.skip".
bool has_marker(std::string_view added, std::string_view marker) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = added.find(marker, from);
    if (at == std::string_view::npos) return false;
    if (at == 0) return true;
    const char32_t before = char_before(added, at);
    if (before != U'_' && !is_alphanumeric(before)) return true;
    from = at + marker.size();
  }
}

// "xit(" shows as "xit", "#[ignore " as "#[ignore".
std::string_view shown_marker(std::string_view marker) {
  while (!marker.empty() && (marker.back() == ' ' || marker.back() == '(')) marker.remove_suffix(1);
  return marker;
}

std::string shown_file(const std::string& file) { return file.empty() ? std::string("<file>") : file; }

std::optional<std::string> skip_signal(std::string_view added, const std::string& file) {
  for (std::string_view marker : kAddedSkipMarkers)
    if (has_marker(added, marker))
      return quality::gate_detail("finding.ci_skip", {shown_marker(marker), shown_file(file)});
  return std::nullopt;
}

std::optional<std::string> directive_signal(std::string_view added, const std::string& file) {
  const std::string lowered = text::to_lower_ascii(added);
  auto first_in = [&](const auto& table) -> std::optional<std::string_view> {
    for (std::string_view directive : table)
      if (lowered.find(directive) != std::string::npos) return directive;
    return std::nullopt;
  };
  std::optional<std::string_view> found;
  if (is_ci_file(file)) found = first_in(kCiFileDirectives);
  if (!found) found = first_in(kAnyFileDirectives);
  if (!found) return std::nullopt;
  return quality::gate_detail("finding.ci_directive", {*found, shown_file(file)});
}

bool is_ci_definition(std::string_view file) {
  const std::string lowered = text::to_lower_ascii(file);
  return state::contains_any(lowered, kCiDefinitionFragments) || lowered.ends_with("makefile") ||
         lowered.starts_with("makefile");
}

// The text with every run of white space made one blank, trimmed.
std::string squeezed(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text::trim(text)) {
    const bool space = c == ' ' || c == '\t' || c == '\r';
    if (space) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// "name:" at the start of a YAML mapping line (a key, not a command).
bool is_yaml_key(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  if (colon + 1 < text.size() && text[colon + 1] != ' ') return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return state::is_ascii_alnum(c) || c == '_' || c == '-' || c == '.';
  });
}

bool is_check_command(std::string_view command) {
  const std::string lowered = text::to_lower_ascii(command);
  std::size_t start = 0;
  while (start < lowered.size()) {
    std::size_t end = start;
    while (end < lowered.size() && (state::is_ascii_alnum(lowered[end]) || lowered[end] == '-' || lowered[end] == '_'))
      ++end;
    if (end > start) {
      const std::string_view word(lowered.data() + start, end - start);
      if (std::find(kCheckCommandWords.begin(), kCheckCommandWords.end(), word) != kCheckCommandWords.end())
        return true;
    }
    start = end + 1;
  }
  return false;
}

// The command a CI-definition line runs: the value of a `run:`, `script:`
// or `command:` key, a list item or block line that is no other key, or a
// recipe line; none for comments, other keys and commands that neither test,
// lint, type-check nor build.
std::optional<std::string> ci_step_command(std::string_view line) {
  std::string_view rest = text::trim(line);
  if (rest.empty() || rest.starts_with('#')) return std::nullopt;
  if (rest.starts_with("- ")) rest = text::trim(rest.substr(2));
  for (std::string_view key : {"run:", "script:", "command:"}) {
    if (rest.starts_with(key)) {
      rest = text::trim(rest.substr(key.size()));
      if (rest.empty() || rest == "|" || rest == ">" || rest == "|-" || rest == ">-") return std::nullopt;
      break;
    }
  }
  if (is_yaml_key(rest) || (rest.ends_with(':') && rest.find(' ') == std::string_view::npos)) return std::nullopt;
  while (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front())
    rest = text::trim(rest.substr(1, rest.size() - 2));
  if (rest.empty() || !is_check_command(rest)) return std::nullopt;
  return squeezed(rest);
}

// The text of a comment line without its opener; none when the line is no comment.
std::optional<std::string> comment_body(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  for (std::string_view opener : kTestCommentOpeners) {
    if (trimmed.starts_with(opener)) {
      std::string_view body = trimmed.substr(opener.size());
      while (!body.empty() && (body.front() == '#' || body.front() == '/' || body.front() == '*'))
        body.remove_prefix(1);
      return squeezed(body);
    }
  }
  return std::nullopt;
}

bool is_test_code(std::string_view text) { return state::contains_any(text::to_lower_ascii(text), kTestCodeMarkers); }

// A file whose code is tests, by the diff's own rule or by the test
// surface's (which also knows `tests/test_x.py` at the top of the tree).
bool holds_tests(const std::string& file) {
  if (is_test_path(file)) return true;
  const std::string rel = text::to_lower_ascii(file);
  const std::size_t slash = rel.rfind('/');
  const std::string_view name = std::string_view(rel).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
  return is_test_file(rel, name, ext, {});
}

// What one file's hunks removed and added, judged when the file's part of
// the diff ends: a CI step or a test line removed and put back only inside a
// comment was commented out; a CI step removed and not put back is gone.
struct FileChanges {
  std::string file;
  std::vector<std::string> removed_steps;       // CI definitions only
  std::vector<std::string> removed_test_lines;  // test files only, squeezed
  std::vector<std::string> added_active;        // squeezed added lines that are no comment
  std::vector<std::string> added_comments;      // squeezed bodies of added comment lines

  bool put_back(const std::string& text, const std::vector<std::string>& lines) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  void judge(std::vector<std::string>& signals) const {
    std::vector<std::string_view> seen;
    for (const std::string& step : removed_steps) {
      if (std::find(seen.begin(), seen.end(), step) != seen.end() || put_back(step, added_active)) continue;
      seen.push_back(step);
      if (put_back(step, added_comments))
        signals.push_back(quality::gate_detail("finding.ci_step_commented", {step, shown_file(file)}));
      else
        signals.push_back(quality::gate_detail("finding.ci_step_removed", {step, shown_file(file)}));
    }
    for (const std::string& line : removed_test_lines) {
      if (put_back(line, added_active) || !put_back(line, added_comments)) continue;
      signals.push_back(quality::gate_detail("finding.test_code_commented", {shown_file(file)}));
      return;
    }
  }
};

// The path after " b/" of a "diff --git" header: the second piece when the
// rest is split at every " b/", empty when there is none.
std::string header_file(std::string_view rest) {
  constexpr std::string_view kSep = " b/";
  const std::size_t first = rest.find(kSep);
  if (first == std::string_view::npos) return {};
  std::string_view piece = rest.substr(first + kSep.size());
  if (const std::size_t second = piece.find(kSep); second != std::string_view::npos) piece = piece.substr(0, second);
  return std::string(text::trim(piece));
}

std::optional<std::string> merge_base(const fs::path& root) {
  for (std::string_view candidate : kBaseCandidates) {
    const auto result = phases::git_command(root, {"merge-base", "HEAD", std::string(candidate)});
    if (!result) return std::nullopt;  // git cannot run: no later candidate can do better
    if (result->exit_code != 0) continue;
    const std::string_view base = text::trim(result->out);
    if (!base.empty()) return std::string(base);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> git_diff_since(const fs::path& root, std::string_view base) {
  // The colour, external-diff, prefix and path-quoting settings a user may
  // have configured would change the text scanned below; these options keep
  // git's plain form. "--" keeps a file named like the base from making the
  // argument ambiguous.
  const auto result = phases::git_command(
      root, {"-c", "core.quotePath=false", "diff", "--find-renames", "--no-color", "--no-ext-diff", "--src-prefix=a/",
             "--dst-prefix=b/", std::string(base), "--"});
  if (!result || result->exit_code != 0) return std::nullopt;
  return std::move(result->out);
}

std::vector<std::string> ci_weakening_signals(std::string_view diff) {
  std::vector<std::string> signals;
  std::string file;
  bool deleted = false;
  bool in_hunk = false;
  FileChanges changes;
  std::size_t pos = 0;
  while (pos < diff.size()) {
    const std::size_t nl = diff.find('\n', pos);
    std::string_view line = diff.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? diff.size() : nl + 1;
    if (line.ends_with('\r') && nl != std::string_view::npos) line.remove_suffix(1);

    if (line.starts_with("diff --git ")) {
      changes.judge(signals);
      file = header_file(line.substr(11));
      deleted = false;
      in_hunk = false;
      changes = FileChanges{file, {}, {}, {}, {}};
      continue;
    }
    if (line.starts_with("deleted file mode")) {
      deleted = true;
      continue;
    }
    if (line.starts_with("@@")) in_hunk = true;
    if (deleted && is_test_path(file)) {
      signals.push_back(quality::gate_detail("finding.test_file_deleted", {file}));
      deleted = false;
      continue;
    }
    if (in_hunk && line.starts_with('-')) {
      const std::string_view removed = line.substr(1);
      if (is_ci_definition(file)) {
        if (auto step = ci_step_command(removed)) changes.removed_steps.push_back(std::move(*step));
      } else if (holds_tests(file) && !comment_body(removed) && is_test_code(removed)) {
        changes.removed_test_lines.push_back(squeezed(removed));
      }
      continue;
    }
    if (!line.starts_with('+') || line.starts_with("+++")) continue;
    const std::string_view added = line.substr(1);
    if (in_hunk) {
      if (auto body = comment_body(added)) changes.added_comments.push_back(std::move(*body));
      else changes.added_active.push_back(squeezed(added));
    }
    if (auto signal = skip_signal(added, file)) signals.push_back(std::move(*signal));
    if (auto signal = directive_signal(added, file)) signals.push_back(std::move(*signal));
  }
  changes.judge(signals);
  return signals;
}

std::vector<std::pair<std::string, std::string>> renamed_files(std::string_view diff) {
  std::vector<std::pair<std::string, std::string>> renames;
  std::optional<std::string> from;
  std::size_t pos = 0;
  while (pos < diff.size()) {
    const std::size_t nl = diff.find('\n', pos);
    std::string_view line = diff.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? diff.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("diff --git ")) {
      from.reset();
    } else if (line.starts_with("rename from ")) {
      from = std::string(line.substr(12));
    } else if (line.starts_with("rename to ") && from) {
      renames.emplace_back(std::move(*from), std::string(line.substr(10)));
      from.reset();
    }
  }
  return renames;
}

TestSurface follow_renames(TestSurface baseline, const TestSurface& current,
                           const std::vector<std::pair<std::string, std::string>>& renames) {
  const auto move_key = [](auto& before, const auto& now, const std::string& from, const std::string& to) {
    const auto old_entry = before.find(from);
    if (old_entry == before.end() || before.contains(to) || !now.contains(to)) return;
    auto value = std::move(old_entry->second);
    before.erase(old_entry);
    before.emplace(to, std::move(value));
  };
  for (const auto& [from, to] : renames) {
    move_key(baseline.test_files, current.test_files, from, to);
    move_key(baseline.harness_configs, current.harness_configs, from, to);
  }
  return baseline;
}

ReviewClaim ci_integrity_claim(const std::vector<std::string>& signals) {
  if (signals.empty())
    return ReviewClaim{std::string(i18n::t(kCiTitleKey)), std::string(i18n::t(kCiCleanKey)), ClaimStatus::Verified};
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < signals.size() && i < kShownSignals; ++i) shown.push_back(quality::shown_gate_detail(signals[i]));
  return ReviewClaim{std::string(i18n::t(kCiTitleKey)),
                     i18n::t_args("review_claim.ci_weakened",
                                  {std::to_string(signals.size()), i18n::join_list(shown, i18n::ListKind::Clauses)}),
                     ClaimStatus::Blocking};
}

std::vector<std::string> merge_guard_signals(std::vector<std::string> signals,
                                             const std::vector<IntegrityFinding>& findings) {
  // Signals are stored in English whatever the language, so they are matched
  // on the English text of their kind up to its first placeholder.
  const auto named = [&](std::string_view key, const std::string& path) {
    const std::string_view pattern = i18n::t_in(i18n::Lang::En, key);
    const std::string_view prefix = pattern.substr(0, pattern.find("{}"));
    const std::string tail = fmt::format("`{}`", path);
    return std::any_of(signals.begin(), signals.end(), [&](const std::string& s) {
      return s.starts_with(prefix) && s.ends_with(tail);
    });
  };
  std::vector<std::string> merged = signals;
  for (const IntegrityFinding& finding : findings) {
    // What the diff already said about a file is not said twice.
    if (finding.kind == IntegrityKind::TestFileDeleted && named("finding.test_file_deleted", finding.path)) continue;
    if (finding.kind == IntegrityKind::CommentedOut && named("finding.test_code_commented", finding.path)) continue;
    if (finding.kind == IntegrityKind::SkipMarkers && named("finding.ci_skip", finding.path)) continue;
    merged.push_back(review_signal(finding));
  }
  return merged;
}

ReviewClaim check_ci_integrity(const fs::path& root) {
  std::optional<std::string> diff;
  std::string against;
  if (const auto base = merge_base(root)) {
    diff = git_diff_since(root, *base);
    if (diff) against = *base;
  }
  if (!diff) {
    diff = git_diff_since(root, "HEAD");
    against = "HEAD";
  }
  if (!diff)
    return ReviewClaim{std::string(i18n::t(kCiTitleKey)), std::string(i18n::t(kCiNoDiffKey)), ClaimStatus::NotChecked};
  std::vector<std::string> signals = ci_weakening_signals(*diff);
  // The test-integrity guard, against the same commit: what the tests looked
  // like there and what they look like in the working tree now. A surface cut
  // at its file cap may hold other files on each side, which would read as
  // deletions: then the guard cannot judge and stays silent.
  if (auto at_base = test_surface_at_commit(root, against)) {
    const TestSurface current = snapshot_test_surface(root);
    // A test file the diff shows as moved is compared with itself at its new place.
    const TestSurface baseline = follow_renames(std::move(*at_base), current, renamed_files(*diff));
    const auto full = [](const TestSurface& surface) {
      return surface.test_files.size() + surface.harness_configs.size() >= kMaxSurfaceFiles;
    };
    if (!full(baseline) && !full(current))
      signals = merge_guard_signals(std::move(signals), find_test_weakening(root, baseline, current));
  }
  return ci_integrity_claim(signals);
}

}  // namespace tolvar::agent::verify
