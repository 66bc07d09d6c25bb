#include "agent/verify/ci_integrity.hpp"

#include <array>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "agent/phases/git.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"

namespace tolvar::agent::verify {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTitle = "CI integrity";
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

constexpr std::array<std::string_view, 3> kCiFileDirectives{"|| true", "|| exit 0", "if: false"};
constexpr std::array<std::string_view, 4> kAnyFileDirectives{"continue-on-error: true", "--passwithnotests",
                                                             "--no-verify", "fail_ci_if_error: false"};

constexpr std::string_view kNoDiff =
    "Could not produce a git diff (not a repo, or no prior commit) — CI-weakening could not be checked "
    "automatically; review test changes by hand.";
constexpr std::string_view kClean =
    "No test files deleted and no tests newly skipped/ignored in the diff (scanned the diff since the "
    "default-branch merge-base for removed test files + added skip markers).";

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
      return fmt::format("added skip/ignore (`{}`) in `{}`", shown_marker(marker), shown_file(file));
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
  return fmt::format("added CI-weakening directive (`{}`) in `{}`", *found, shown_file(file));
}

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
  std::size_t pos = 0;
  while (pos < diff.size()) {
    const std::size_t nl = diff.find('\n', pos);
    std::string_view line = diff.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? diff.size() : nl + 1;
    if (line.ends_with('\r') && nl != std::string_view::npos) line.remove_suffix(1);

    if (line.starts_with("diff --git ")) {
      file = header_file(line.substr(11));
      deleted = false;
      continue;
    }
    if (line.starts_with("deleted file mode")) {
      deleted = true;
      continue;
    }
    if (deleted && is_test_path(file)) {
      signals.push_back(fmt::format("deleted test file `{}`", file));
      deleted = false;
      continue;
    }
    if (!line.starts_with('+') || line.starts_with("+++")) continue;
    const std::string_view added = line.substr(1);
    if (auto signal = skip_signal(added, file)) signals.push_back(std::move(*signal));
    if (auto signal = directive_signal(added, file)) signals.push_back(std::move(*signal));
  }
  return signals;
}

ReviewClaim ci_integrity_claim(const std::vector<std::string>& signals) {
  if (signals.empty()) return ReviewClaim{std::string(kTitle), std::string(kClean), ClaimStatus::Verified};
  std::string shown;
  for (std::size_t i = 0; i < signals.size() && i < kShownSignals; ++i) {
    if (i > 0) shown += "; ";
    shown += signals[i];
  }
  return ReviewClaim{std::string(kTitle),
                     fmt::format("CI may have been weakened ({} signal(s)): {}. Confirm these are intentional before "
                                 "merge.",
                                 signals.size(), shown),
                     ClaimStatus::Blocking};
}

ReviewClaim check_ci_integrity(const fs::path& root) {
  std::optional<std::string> diff;
  if (const auto base = merge_base(root)) diff = git_diff_since(root, *base);
  if (!diff) diff = git_diff_since(root, "HEAD");
  if (!diff) return ReviewClaim{std::string(kTitle), std::string(kNoDiff), ClaimStatus::Context};
  return ci_integrity_claim(ci_weakening_signals(*diff));
}

}  // namespace tolvar::agent::verify
