#pragma once

// The project's sizing calibration, `.tolvar/sizing-calibration.json`: per
// request class ("chat", "explain", "quick_edit", "debug", "build"), how many
// finished runs were counted and how many of them the router had sized too
// light ("under") or too heavy ("over"). Read here; recorded by the callers
// that know how a run really ended.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json/codec.hpp"

namespace tolvar::agent::learning {

// The file below the project root.
inline constexpr std::string_view kSizingCalibrationPath = ".tolvar/sizing-calibration.json";

// The counters of one request class; an absent counter reads as 0.
struct ClassSizing {
  std::uint32_t samples = 0;
  std::uint32_t under = 0;
  std::uint32_t over = 0;

  static constexpr std::string_view json_name = "ClassSizing";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("samples", &ClassSizing::samples), field("under", &ClassSizing::under),
                           field("over", &ClassSizing::over));
  }
};

// The whole calibration: class name to counters, in byte order of the names.
// An absent "classes" key reads as no class at all.
struct SizingStats {
  std::map<std::string, ClassSizing> classes;

  static constexpr std::string_view json_name = "SizingStats";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("classes", &SizingStats::classes));
  }
};

// The calibration of the project root; nothing when the file is missing, not
// a regular file, not UTF-8 or not a valid calibration. Never throws.
std::optional<SizingStats> load_sizing_calibration(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning
