#pragma once

// Small helpers shared by the gate's check groups.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "agent/quality/quality_gate.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

// Lines cut at "\n", one "\r" right before it dropped.
using text::for_each_line;

// The file's bytes; empty when it is missing, not a regular file or unreadable.
inline std::string read_or_empty(const std::filesystem::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return {};
  return std::move(read.bytes);
}

// A check row before it is judged.
inline QualityCheck make_check(std::string_view name, std::string_view category, std::string_view description,
                               float weight) {
  QualityCheck check;
  check.name = name;
  check.category = category;
  check.description = description;
  check.weight = weight;
  return check;
}

inline void judge(QualityCheck& check, CheckStatus status, std::uint32_t score, std::string details) {
  check.status = status;
  check.score = static_cast<std::int32_t>(score);
  check.details = std::move(details);
}

}  // namespace tolvar::agent::quality
