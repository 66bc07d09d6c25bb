#pragma once

// `tolvar.yaml`: the workspace's declaration of conformance, written from a
// fixed template and read by a small line parser that tolerates hand edits.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/lang.hpp"

namespace tolvar::agent::state {

enum class SpecProfile : std::uint8_t { Standard, Brisko };
enum class SpecLevel : std::uint8_t { L1, L2, L3 };

struct SpecManifest {
  std::string version = "TOLVAR_HOST_SPEC_V1";
  std::string declared_by = default_declared_by();
  std::optional<std::string> slug;
  SpecProfile profile = SpecProfile::Standard;
  SpecLevel level = SpecLevel::L3;
  std::uint8_t threshold = 90;

  static std::string default_declared_by();
  bool operator==(const SpecManifest&) const = default;
};

std::string_view spec_profile_name(SpecProfile profile);
std::string_view spec_level_name(SpecLevel level);
std::optional<SpecProfile> parse_spec_profile(std::string_view text);
std::optional<SpecLevel> parse_spec_level(std::string_view text);

// The file's text, its comments in `lang`.
std::string render_manifest(const SpecManifest& manifest, i18n::Lang lang);

// Writes `tolvar.yaml` in `root` (an identical file is kept as it is) and
// returns its path; the template in another language is kept too. A
// differing file without `force` is an
// AlreadyExistsError; other failures throw `Error`.
std::filesystem::path write_manifest(const std::filesystem::path& root, const SpecManifest& manifest, bool force);

// None when the file is missing or not UTF-8 text; otherwise the defaults
// (no slug) overlaid with what the file sets.
std::optional<SpecManifest> load_manifest(const std::filesystem::path& root);

SpecManifest parse_manifest_text(std::string_view text);

}  // namespace tolvar::agent::state
