/*
 * Tallies, per request class, how the real size of finished runs compared with the size the
 * routing implied. intent_kind_name derives the predicted rank and passes it to calibrate_sizing,
 * which reads, updates and rewrites the whole JSON file under a process-wide mutex.
 */
#include "agent/learning/sizing_calibration.hpp"

#include <limits>
#include <system_error>

#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

// Stops at the maximum, since an unsigned counter would otherwise wrap to 0.
void bump(std::uint32_t& counter) {
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

}  // namespace

std::optional<SizingStats> load_sizing_calibration(const fs::path& root) {
  const files::RegularFileRead read =
      files::read_regular_file(root / kSizingCalibrationPath, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  try {
    return json::read_document<SizingStats>(read.bytes);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

SizeRank predicted_rank(const RoutedSizing& routed) {
  // The class is tested before the depth, so a "chat" routed as Deep is still Trivial, while a
  // "build" at Standard is Heavy.
  if (routed.kind == "chat" || routed.kind == "explain") return SizeRank::Trivial;
  return routed.depth == RoutedDepth::Fast ? SizeRank::Light : SizeRank::Heavy;
}

// calibrate_sizing locks this non-recursive mutex itself, so it must not be called by a thread
// that already holds it.
std::mutex& sizing_lock() {
  static std::mutex lock;
  return lock;
}

void calibrate_sizing(const fs::path& root, std::string_view class_word, SizeRank predicted, SizeRank actual) {
  const std::lock_guard guard(sizing_lock());
  SizingStats stats = load_sizing_calibration(root).value_or(SizingStats{});
  const std::string key(class_word);
  // Tested before operator[], which would insert the key. Known classes still count when the map
  // is full.
  if (stats.classes.contains(key) || stats.classes.size() < kMaxSizingClasses) {
    ClassSizing& sizing = stats.classes[key];
    bump(sizing.samples);
    // Predicted Light and actual Heavy raises samples and under; equal ranks raise samples alone.
    if (actual > predicted) bump(sizing.under);
    if (actual < predicted) bump(sizing.over);
  }
  const fs::path target = root / kSizingCalibrationPath;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return;
  try {
    write_atomic(target, json::write_pretty(stats));
  } catch (const Error&) {
    // Calibration is self-evaluation only; a lost sample never affects a run.
  }
}

void intent_kind_name(const fs::path& root, const std::optional<RoutedSizing>& routed, SizeRank actual) {
  if (!routed) return;
  calibrate_sizing(root, routed->kind, predicted_rank(*routed), actual);
}

}  // namespace tolvar::agent::learning
