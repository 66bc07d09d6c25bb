#include "agent/learning/sizing_calibration.hpp"

#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

std::optional<SizingStats> load_sizing_calibration(const std::filesystem::path& root) {
  const files::RegularFileRead read =
      files::read_regular_file(root / kSizingCalibrationPath, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  try {
    return json::read_document<SizingStats>(read.bytes);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

}  // namespace tolvar::agent::learning
