/*
 * Reads meaning out of plain text by substring and line tests, without touching files or keeping
 * changing state. A failure text is mapped to a catalog key, and that key in turn selects the
 * advised next steps, so the key strings in the two functions have to agree. The output tail and
 * the section check share one line splitter.
 */
#include "agent/phases/diagnosis.hpp"

#include "agent/state/reply_helpers.hpp"

#include <array>
#include <vector>

#include "core/text.hpp"

namespace tolvar::agent::phases {
namespace {

// The key is handed out as a view, which stays valid because it points at a string literal.
// Needles have to be lower case to match the lowered text callers pass.
struct DiagGroup {
  std::string_view key;
  std::vector<std::string_view> needles;
};

// Tested in this order; the first group with a needle in the text decides.
// A base that exits at once saying "ssl handshake timed out" failed on the
// network, which is named before any time-out word.
const std::array<DiagGroup, 5>& diag_groups() {
  static const std::array<DiagGroup, 5> groups{{
      {"diag.rate_limit", {"429", "too many requests", "rate limit", "rate_limit", "quota", "overloaded", "529"}},
      {"diag.not_logged_in",
       {"not logged in", "not authenticated", "unauthorized", "401", "403", "login", "auth", "api key", "credential"}},
      {"diag.network",
       {"connection refused", "connection reset", "dns", "network", "unreachable", "502", "503", "504", "bad gateway",
        "service unavailable", "ssl", "tls handshake", "handshake", "certificate"}},
      {"diag.timeout", {"timed out", "timeout"}},
      {"diag.base_missing", {"no such file", "command not found", "not found", "enoent"}},
  }};
  return groups;
}

// Lines split at "\n" with one trailing "\r" removed from each.
std::vector<std::string_view> split_lines(std::string_view text) {
  // There is always at least one line: empty text gives one empty line, and "a\n" gives "a"
  // followed by an empty one.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (true) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

}  // namespace

std::string_view diagnose_worker_failure(std::string_view failure_text) {
  // Group order outranks position in the text: "timeout after 429" gives diag.rate_limit, though
  // the time-out word comes first.
  for (const auto& group : diag_groups())
    for (std::string_view needle : group.needles)
      if (failure_text.find(needle) != std::string_view::npos) return group.key;
  return "diag.generic";
}

std::span<const state::NextStep> diagnosis_steps(std::string_view key) {
  using state::NextStep;
  // The arrays are static so that the returned span outlives the call.
  static constexpr NextStep kRedo[] = {NextStep::Redo};
  static constexpr NextStep kDoctorThenRedo[] = {NextStep::Doctor, NextStep::Redo};
  static constexpr NextStep kRedoThenDoctor[] = {NextStep::Redo, NextStep::Doctor};
  if (key == "diag.rate_limit" || key == "diag.network") return kRedo;
  if (key == "diag.timeout") return kRedoThenDoctor;
  if (key == "diag.not_logged_in" || key == "diag.base_missing" || key == "diag.generic") return kDoctorThenRedo;
  return {};
}

std::optional<std::string> extract_json_object(std::string_view reply) {
  return state::extract_first_json_object(reply);
}

std::string tail_lines(std::string_view output) {
  constexpr std::size_t kKeep = 8;
  constexpr std::size_t kMaxChars = 1200;
  const auto lines = split_lines(output);
  std::vector<std::string_view> kept;
  // Walking backwards lets the loop stop at the eighth non-blank line; of twelve such lines, 5 to
  // 12 are kept. They are collected last first, so the join below walks backwards again to restore
  // their order.
  for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < kKeep; ++it) {
    const auto trimmed = text::trim(*it);
    if (!trimmed.empty()) kept.push_back(trimmed);
  }
  std::string joined;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (!joined.empty()) joined.push_back('\n');
    joined.append(*it);
  }
  // The test counts characters but the cut counts bytes. A text of 1000 three-byte characters
  // stays whole, while one of 1201 is cut to 1200 bytes, which is 400 characters.
  if (text::char_count(joined) <= kMaxChars) return joined;
  std::string cut(text::truncate_bytes(joined, kMaxChars));
  cut.append("\n…[truncated]");
  return cut;
}

bool section_has_content(std::string_view text, std::size_t start, std::size_t skip) {
  // A heading that ends the text leaves an empty rest, which counts as no content.
  const std::size_t from = start + skip;
  const std::string_view rest = from >= text.size() ? std::string_view() : text.substr(from);
  for (std::string_view line : split_lines(rest)) {
    const auto trimmed = text::trim(line);
    // Leading white space removed, trailing kept.
    const std::string_view lead_trimmed =
        trimmed.empty() ? trimmed : line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
    // Trailing white space matters here: an empty heading "## " would trim to "##" and no longer
    // end the section. "### Notes" doesn't match and is passed over by the next test.
    if (lead_trimmed.starts_with("## ")) return false;
    if (!trimmed.empty() && !trimmed.starts_with("#")) return true;
  }
  return false;
}

}  // namespace tolvar::agent::phases
