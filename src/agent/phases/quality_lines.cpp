/*
 * Turns the quality gate's report text into progress lines along two separate paths. The issue
 * path parses the text strictly into a Report and gives up on the first field of the wrong shape,
 * so its lines come from a fully readable report or not at all. The score path searches the raw
 * characters instead, so it can still find a number in text that JSON parsing rejects. The pass
 * flag tries the parser first and falls back to a text search. The paths share no state and can be
 * called in either order.
 */
#include "agent/phases/quality_lines.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace tolvar::agent::phases {
namespace {

struct Check {
  std::string name, status, details;
  std::int32_t score = 0;
};
struct Report {
  std::vector<std::string> critical_failures;
  std::vector<Check> checks;
};

// The fields of the quality gate's report that the issue lines read; nothing
// when the text is not such a report.
std::optional<Report> read_report(std::string_view text) {
  // The false argument turns parse exceptions off: malformed text yields a discarded value, which
  // the is_object() test then rejects.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto failures = doc.find("critical_failures");
  const auto checks = doc.find("checks");
  if (failures == doc.end() || !failures->is_array() || checks == doc.end() || !checks->is_array())
    return std::nullopt;
  Report report;
  for (const auto& failure : *failures) {
    if (!failure.is_string()) return std::nullopt;
    report.critical_failures.push_back(failure.get<std::string>());
  }
  for (const auto& item : *checks) {
    if (!item.is_object()) return std::nullopt;
    const auto name = item.find("name");
    const auto status = item.find("status");
    const auto score = item.find("score");
    if (name == item.end() || !name->is_string() || status == item.end() || !status->is_string() ||
        score == item.end() || !score->is_number_integer())
      return std::nullopt;
    const auto value = score->get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    Check check{name->get<std::string>(), status->get<std::string>(), {}, static_cast<std::int32_t>(value)};
    // Details may be absent, which leaves the field empty and makes the issue line show the status
    // instead; a value that is present but not a string rejects the whole report.
    if (const auto details = item.find("details"); details != item.end()) {
      if (!details->is_string()) return std::nullopt;
      check.details = details->get<std::string>();
    }
    report.checks.push_back(std::move(check));
  }
  return report;
}

std::string score_text(std::string_view text) {
  constexpr std::string_view kKey = "\"total_score\"";
  const auto at = text.find(kKey);
  if (at == std::string_view::npos) return "?";
  std::string_view after = text.substr(at + kKey.size());
  // Cutting at the next occurrence of the key, and below at the second colon, keeps the number
  // tied to the first key. For `"total_score": 87, "passed": true` the piece is ` 87, "passed"`,
  // and its leading digits give "87". A quoted or negative number starts with no digit and gives
  // "?".
  if (const auto next = after.find(kKey); next != std::string_view::npos) after = after.substr(0, next);
  const auto colon = after.find(':');
  if (colon == std::string_view::npos) return "?";
  std::string_view piece = after.substr(colon + 1);
  if (const auto second = piece.find(':'); second != std::string_view::npos) piece = piece.substr(0, second);
  piece = text::trim(piece);
  std::size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
  if (digits == 0) return "?";
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(piece[i] - '0');
    // Testing after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit sum cannot overflow however long the digit run is; 4294967296 gives "?".
    if (value > std::numeric_limits<std::uint32_t>::max()) return "?";
  }
  return std::to_string(value);
}

bool passed_flag(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_object())
    if (const auto passed = doc.find("passed"); passed != doc.end() && passed->is_boolean()) return passed->get<bool>();
  // Reached when the text is no JSON object or has no boolean "passed". Whitespace is dropped one
  // code point at a time, so `"passed" : true` still matches the compact form.
  const std::string valid = text::decode_utf8_lossy(text);
  const std::string_view chars(valid);
  std::string compact;
  std::size_t pos = 0;
  while (pos < chars.size()) {
    const std::size_t start = pos;
    text::next_code_point(chars, pos);
    const std::string_view ch = chars.substr(start, pos - start);
    if (!text::trim(ch).empty()) compact.append(ch);
  }
  return compact.find("\"passed\":true") != std::string::npos;
}

}  // namespace

std::vector<std::string> quality_top_issues(std::string_view report_text) {
  constexpr std::size_t kMax = 5;
  const auto report = read_report(report_text);
  if (!report) return {};
  std::vector<std::string> lines;
  for (const auto& failure : report->critical_failures) {
    if (lines.size() >= kMax) return lines;
    lines.push_back(failure);
  }
  if (lines.size() >= kMax) return lines;
  // These pointers refer into report->checks, which must not change until the lines are built.
  std::vector<const Check*> failing;
  for (const auto& check : report->checks)
    if (check.status != "passed") failing.push_back(&check);
  // The stable sort keeps checks with equal scores in report order.
  std::stable_sort(failing.begin(), failing.end(), [](const Check* a, const Check* b) { return a->score < b->score; });
  for (const Check* check : failing) {
    // A check "lint" with status "failed" becomes "lint (failed)" when its details are blank, and
    // "lint: 3 errors" when they say "3 errors".
    std::string line = text::trim(check->details).empty() ? check->name + " (" + check->status + ")"
                                                          : check->name + ": " + check->details;
    // The finished text is compared, so a check that repeats a critical failure word for word is
    // dropped and takes none of the five places.
    if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
    lines.push_back(std::move(line));
    if (lines.size() >= kMax) break;
  }
  return lines;
}

QualityScore extract_quality_score(std::string_view report_text) {
  return QualityScore{score_text(report_text), passed_flag(report_text)};
}

}  // namespace tolvar::agent::phases
