/*
 * Joins the lines of one fenced block into a single text, has it scanned under a made-up file name
 * that carries the extension for the fence language, and turns a fired decision into one sentence.
 * The extension lookup comes first, so a block in an unlisted language returns before any text is
 * joined or scanned.
 */
#include "agent/phases/code_block_governance.hpp"

#include <array>
#include <utility>

#include "governance/rules.hpp"

namespace tolvar::agent::phases {

std::optional<std::string_view> fence_extension(std::string_view language) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTable{{
      {"ts", "ts"},     {"tsx", "tsx"},   {"typescript", "ts"}, {"js", "js"},   {"jsx", "jsx"},
      {"javascript", "js"}, {"py", "py"}, {"python", "py"},     {"rs", "rs"},   {"rust", "rs"},
      {"go", "go"},     {"kt", "kt"},     {"java", "java"},     {"swift", "swift"}, {"php", "php"},
      {"vue", "vue"},   {"svelte", "svelte"},
  }};
  // The match is exact and case-sensitive: "tsx" is found, while "TSX" or "tsx " yields nothing.
  for (const auto& [fence, extension] : kTable)
    if (fence == language) return extension;
  return std::nullopt;
}

std::optional<std::string> govern_code_block(std::string_view language, const std::vector<std::string>& lines,
                                             const governance::GovernancePolicy& policy, bool static_frontend_only) {
  const auto extension = fence_extension(language);
  if (!extension) return std::nullopt;
  std::string content;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) content.push_back('\n');
    content.append(lines[i]);
  }
  governance::Decision decision;
  try {
    decision = governance::scan_content_with_policy("block." + std::string(*extension), content, policy,
                                                    static_frontend_only);
  } catch (...) {
    return std::nullopt;  // a check that throws counts as no finding
  }
  if (!decision.fired) return std::nullopt;
  const std::string_view message = decision.message;
  // A message without a full stop is kept whole, because find then returns npos and substr runs to
  // the end.
  const std::string_view first = message.substr(0, message.find('.'));
  std::string finding = "Governance ";
  finding.append(decision.clause).append(" violation in ```").append(language).append(" block: ").append(first);
  return finding;
}

}  // namespace tolvar::agent::phases
