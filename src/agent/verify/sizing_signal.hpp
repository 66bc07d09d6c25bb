#pragma once

// One line of advice for the request at hand when the project's sizing
// calibration shows that its class was mostly sized wrongly in the past. The
// line is advice only: it changes neither the routing nor any check.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::agent::verify {

// Fewest recorded runs of a class before its history is worth a word.
inline constexpr std::uint32_t kSizingMinSamples = 5;

// The advice for `request_class` ("chat", "explain", "quick_edit", "debug",
// "build"; matched exactly): the under-sized line when under-sizing dominates
// and reaches half the samples, the over-sized line in the mirror case,
// otherwise nothing. Reads the calibration afresh on every call; writes nothing.
std::optional<std::string> sizing_signal(const std::filesystem::path& root, std::string_view request_class);

}  // namespace tolvar::agent::verify
