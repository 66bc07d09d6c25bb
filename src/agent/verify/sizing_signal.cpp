#include "agent/verify/sizing_signal.hpp"

#include <cstdint>

#include "agent/learning/sizing_calibration.hpp"

namespace tolvar::agent::verify {
namespace {

constexpr std::string_view kUnderSized =
    " 这一类历史上常被低估体量(轻量路径多次升级成真实多步构建)— 这一类的默认体量可更重一档(仅建议,本次路由/确定性底线不变)";
constexpr std::string_view kOverSized =
    " 这一类历史上常被高估体量(重型路径多次只产出微小结果)— 这一类的默认体量可更轻一档(仅建议,本次路由/确定性底线不变)";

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
    advice = kUnderSized;
  else if (sizing.over > sizing.under && at_least_half(sizing.over, sizing.samples))
    advice = kOverSized;
  else
    return std::nullopt;
  std::string line = "signal · ";
  line.append(request_class);
  line.append(advice);
  return line;
}

}  // namespace tolvar::agent::verify
