#pragma once

// The description of a skill package: `manifest.json` at the top of the
// package directory. Read strictly: a missing name or description, a key
// given twice or a list that is not a list of strings is an error that names
// what is wrong and where.

#include <string>
#include <string_view>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::agent::learning {

struct SkillManifest {
  std::string name;          // one path component when installed
  std::string description;   // the one-line summary of the skill list
  std::string version;
  std::vector<std::string> knowledge;  // Markdown files of the package, relative to it
  std::vector<std::string> rules;      // governance rules the package declares
  std::string system_prompt;           // added to the base's instruction file

  bool operator==(const SkillManifest&) const = default;
  static constexpr std::string_view json_name = "SkillManifest";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    using M = SkillManifest;
    return std::make_tuple(field("name", &M::name, kRequired), field("description", &M::description, kRequired),
                           field("version", &M::version), field("knowledge", &M::knowledge),
                           field("rules", &M::rules), field("system_prompt", &M::system_prompt));
  }
};

// The manifest of `text`; throws `Error` whose message is the reader's (for
// example "missing field `description` at line 1 column 18"), which the
// skill command shows after "invalid manifest.json: ".
SkillManifest parse_skill_manifest(std::string_view text);

// The manifest as the system writes it: two-space indentation, keys in
// field order.
std::string write_skill_manifest(const SkillManifest& manifest);

}  // namespace tolvar::agent::learning
