#include "agent/verify/sizing_signal.hpp"

#include <cstdint>

#include "agent/learning/sizing_calibration.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::verify {
namespace {

constexpr std::string_view kUnderSizedKey = "signal.undersized";
constexpr std::string_view kOverSizedKey = "signal.oversized";

// Whether count / samples, capped at 1, is at least one half. Exact integer
// arithmetic: a count above the samples is a share of 1 and so qualifies.
bool at_least_half(std::uint32_t count, std::uint32_t samples) {
  return 2 * static_cast<std::uint64_t>(count) >= samples;
}

}  // namespace

std::optional<std::string> sizing_signal(const std::filesystem::path& root, std::string_view request_class) {
  const auto stats = learning::load_sizing_calibration(root);
  if (!stats) return std::nullopt;
  const auto entry = stats->classes.find(std::string(request_class));
  if (entry == stats->classes.end()) return std::nullopt;
  const learning::ClassSizing& sizing = entry->second;
  if (sizing.samples < kSizingMinSamples) return std::nullopt;

  std::string_view advice;
  if (sizing.under > sizing.over && at_least_half(sizing.under, sizing.samples))
    advice = i18n::t(kUnderSizedKey);
  else if (sizing.over > sizing.under && at_least_half(sizing.over, sizing.samples))
    advice = i18n::t(kOverSizedKey);
  else
    return std::nullopt;
  std::string line = "signal · ";
  line.append(request_class);
  line.append(advice);
  return line;
}

}  // namespace tolvar::agent::verify
