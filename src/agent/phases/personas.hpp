#pragma once

// The personas of the single-shot phase calls (system text with the shared
// pipeline preamble, user text with the phase's inputs) and the director's
// framing of a goal. Pure functions of their inputs; inputs are inserted
// once, unchanged.

#include <string>
#include <string_view>

#include "agent/phases/advisory.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::phases {

PromptPair research_prompt(std::string_view slug, std::string_view requirement, std::string_view local_knowledge);
PromptPair intake_prompt(std::string_view requirement);
PromptPair uiux_prompt(std::string_view slug, std::string_view requirement, std::string_view prd_excerpt);
PromptPair frontend_prompt(std::string_view slug, std::string_view requirement, std::string_view design_tokens,
                           std::string_view api_surface, std::string_view acceptance_criteria);
PromptPair backend_prompt(std::string_view slug, std::string_view requirement, std::string_view architecture,
                          std::string_view acceptance_criteria);
PromptPair delivery_recipe_prompt(std::string_view slug, std::string_view requirement,
                                  std::string_view architecture);

// The advisory sentence for a goal of this scale class.
std::string_view scale_class_sentence(team::TaskKind scale);

// The director's framing of `goal`: lean for bugfix, refactor and light,
// full otherwise. `scale` is the goal's scale class; `runtime_directive` the
// runtime-model block for the goal (empty when none applies). The Windows
// shell note is part of the full directive only on Windows.
std::string director_build_directive(std::string_view goal, team::TaskKind scale,
                                     std::string_view runtime_directive);
// The same with the runtime-model block derived from the goal.
std::string director_build_directive(std::string_view goal, team::TaskKind scale);

}  // namespace tolvar::agent::phases
