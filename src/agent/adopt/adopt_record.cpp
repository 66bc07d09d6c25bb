/*
 * Keeps the adoption record on disk as pretty JSON and reads it back into an AdoptReport. Saving
 * makes the folder, encodes the report, then writes the file; the first step that fails adds a
 * note to the caller's report and ends the save. Loading turns a failed read, invalid UTF-8 and a
 * JSON error alike into no record, so a project can count as adopted while its record loads as
 * nothing.
 */
#include "agent/adopt/adopt_record.hpp"

#include <sys/stat.h>

#include "agent/adopt/safe_write.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::adopt {
namespace fs = std::filesystem;

bool is_adopted(const fs::path& root) {
  struct stat info {};
  const fs::path marker = root / kAdoptRecordPath;
  return ::stat(marker.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<AdoptReport> load_adopt_report(const fs::path& root) {
  const files::RegularFileRead read = files::read_regular_file(root / kAdoptRecordPath, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  try {
    return json::read_document<AdoptReport>(read.bytes);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

std::string encode_adopt_report(const AdoptReport& report) { return json::write_pretty(report); }

void save_adopt_report(const fs::path& root, AdoptReport& report) {
  const auto skipped = [&](std::string_view step, std::string_view error) {
    report.notes.push_back(fmt::format("baseline marker skipped: {}: {}", step, error));
  };
  if (const std::error_code ec = create_dirs_below(root, ".tolvar")) return skipped("create .tolvar", write_error_text(ec));
  std::string text;
  try {
    // Encoded before the file is touched, so a report that cannot be serialised leaves an earlier
    // marker as it was.
    text = encode_adopt_report(report);
  } catch (const std::exception& e) {
    return skipped("serialise marker", e.what());
  }
  if (const std::error_code ec = write_file_below(root, fs::path(kAdoptRecordPath), text))
    return skipped("write marker", write_error_text(ec));
  report.artifacts.emplace_back(kAdoptRecordPath);
}

}  // namespace tolvar::agent::adopt
