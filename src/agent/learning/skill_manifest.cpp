/*
 * Converts a skill manifest between JSON text and its struct, rethrowing the reader's failures as
 * the general Error with the same message.
 */
#include "agent/learning/skill_manifest.hpp"

#include "core/error.hpp"
#include "core/json/writer.hpp"

namespace tolvar::agent::learning {

SkillManifest parse_skill_manifest(std::string_view text) {
  try {
    return json::read_document<SkillManifest>(text);
  } catch (const json::JsonError& error) {
    throw Error(error.what());
  }
}

std::string write_skill_manifest(const SkillManifest& manifest) { return json::write_pretty(manifest); }

}  // namespace tolvar::agent::learning
