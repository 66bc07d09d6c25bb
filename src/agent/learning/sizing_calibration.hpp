#pragma once

// The project's sizing calibration, `.tolvar/sizing-calibration.json`: per
// request class ("chat", "explain", "quick_edit", "debug", "build"), how many
// finished runs were counted and how many of them the router had sized too
// light ("under") or too heavy ("over"). Read here; recorded by the callers
// that know how a run really ended.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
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
// a regular file, not UTF-8 or not a valid calibration (which callers read as
// an empty calibration). Never throws.
std::optional<SizingStats> load_sizing_calibration(const std::filesystem::path& root);

inline constexpr std::size_t kMaxSizingClasses = 32;

// How big a piece of work is, smallest first.
enum class SizeRank : std::uint8_t { Trivial = 0, Light = 1, Heavy = 2 };

// The depth the router chose for a request.
enum class RoutedDepth : std::uint8_t { Fast, Standard, Deep };

// A routed request as the calibration sees it: its class word and depth.
struct RoutedSizing {
  std::string kind;  // "chat", "explain", "quick_edit", "debug" or "build"
  RoutedDepth depth = RoutedDepth::Standard;
};

// The size the router implied: chat and explain are trivial; the work
// classes are light at fast depth and heavy otherwise.
SizeRank predicted_rank(const RoutedSizing& routed);

// Held across every read-modify-write of the calibration file in this process.
std::mutex& sizing_lock();

// Counts one outcome of a class: samples, and under or over when the actual
// rank was above or below the predicted one (saturating). A new class beyond
// the 32th is not counted; the file is rewritten either way. Errors are ignored.
void calibrate_sizing(const std::filesystem::path& root, std::string_view class_word, SizeRank predicted,
                      SizeRank actual);

// Counts the outcome of a routed request against the rank the routing
// implied; nothing at all without a routed request.
void intent_kind_name(const std::filesystem::path& root, const std::optional<RoutedSizing>& routed, SizeRank actual);

}  // namespace tolvar::agent::learning
