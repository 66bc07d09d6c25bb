/*
 * Builds the system and user texts for the single-shot phase calls and the director's framing of a
 * goal by filling the slots of the fixed texts. Each phase function returns its pair in the order
 * system, user: the shared preamble and the slug go into the system text, while the requirement
 * and document excerpts go into the user text. The two design phases also get the design law
 * behind their system text. The director path first composes an advisory from the goal's scale
 * class and the runtime block, then places it in a lean or a full directive.
 */
#include "agent/phases/personas.hpp"

#include "agent/phases/prompt_texts.hpp"
#include "agent/phases/template_fill.hpp"
#include "agent/state/runtime_model.hpp"
#include "agent/team/coach_bodies.hpp"

namespace tolvar::agent::phases {
namespace {

// Appends after the slots are filled, so the design law itself does not pass through
// fill_template; a slot marker written into that text would reach the model as a raw control byte.
std::string with_design_law(std::string system) {
  system.append("\n\n");
  system.append(texts::kDesignLaw);
  return system;
}

}  // namespace

PromptPair research_prompt(std::string_view slug, std::string_view requirement, std::string_view local_knowledge) {
  return {fill_template(texts::kResearchSystem, {{'P', texts::kPipelinePreamble}, {'S', slug}}),
          fill_template(texts::kResearchUser, {{'R', requirement}, {'K', local_knowledge}})};
}

// Takes no slug because intake names no output file and its system text has no S slot.
PromptPair intake_prompt(std::string_view requirement) {
  return {fill_template(texts::kIntakeSystem, {{'P', texts::kPipelinePreamble}}),
          fill_template(texts::kIntakeUser, {{'R', requirement}})};
}

PromptPair uiux_prompt(std::string_view slug, std::string_view requirement, std::string_view prd_excerpt) {
  return {with_design_law(fill_template(texts::kUiuxSystem, {{'P', texts::kPipelinePreamble}, {'S', slug}})),
          fill_template(texts::kUiuxUser, {{'R', requirement}, {'X', prd_excerpt}})};
}

// The three excerpts stay separate arguments because each fills a slot under its own heading: T
// tokens to bind, A the API to wire, C the criteria to implement.
PromptPair frontend_prompt(std::string_view slug, std::string_view requirement, std::string_view design_tokens,
                           std::string_view api_surface, std::string_view acceptance_criteria) {
  return {with_design_law(fill_template(texts::kFrontendSystem, {{'P', texts::kPipelinePreamble}, {'S', slug}})),
          fill_template(texts::kFrontendUser,
                        {{'R', requirement}, {'T', design_tokens}, {'A', api_surface}, {'C', acceptance_criteria}})};
}

// Shares the H and C slots with other user texts but gets no design law, as it produces no
// interface.
PromptPair backend_prompt(std::string_view slug, std::string_view requirement, std::string_view architecture,
                          std::string_view acceptance_criteria) {
  return {fill_template(texts::kBackendSystem, {{'P', texts::kPipelinePreamble}, {'S', slug}}),
          fill_template(texts::kBackendUser, {{'R', requirement}, {'H', architecture}, {'C', acceptance_criteria}})};
}

PromptPair delivery_recipe_prompt(std::string_view slug, std::string_view requirement,
                                  std::string_view architecture) {
  return {fill_template(texts::kDeliverySystem, {{'P', texts::kPipelinePreamble}, {'S', slug}}),
          fill_template(texts::kDeliveryUser, {{'R', requirement}, {'H', architecture}})};
}

// The returned view points at a string literal, so it stays valid for the whole run and callers
// need not copy it.
std::string_view scale_class_sentence(team::TaskKind scale) {
  using team::TaskKind;
  // There is no default case, so a compiler that checks enum switches can report a new TaskKind
  // left out here. A value outside the listed ones falls through to the empty view.
  switch (scale) {
    case TaskKind::Greenfield:
      return "This reads like a full product build from scratch. A goal this size usually benefits from framing the "
             "requirements (PM) and an approach (architect) before splitting frontend / backend, then a QA + "
             "security pass — but scale that to what THIS goal actually needs.";
    case TaskKind::FrontendOnly:
      return "This reads like frontend / UI work. It usually centres on the design system + the components, with a "
             "quick contract check that the calls line up — little or no backend. Bring in a designer / frontend "
             "seat as you see fit.";
    case TaskKind::BackendOnly:
      return "This reads like backend / API / data work. It usually centres on the routes + data model + "
             "validation, with the frontend contract kept in mind — little or no UI. Bring in an architect / "
             "backend seat as you see fit.";
    case TaskKind::Bugfix:
      return "This reads like a focused bug fix. It usually wants a minimal, targeted change and a check that the "
             "original failure path is actually gone — no research / docs ceremony. Often one engineer end to end.";
    case TaskKind::Refactor:
      return "This reads like a refactor / cleanup. It usually wants a structural change that keeps behaviour "
             "identical — lean on the existing tests to prove nothing broke. No new docs ceremony.";
    case TaskKind::DocsOnly:
      return "This reads like docs / research / planning, not code. It usually wants the writing done well and a "
             "checkpoint with the user before any implementation.";
    case TaskKind::Light:
      return "This reads like a small, scoped change. It usually wants you to just do it directly — implement + a "
             "quick verify — with none of the research / docs / gate ceremony a full product needs.";
  }
  return {};
}

std::string director_build_directive(std::string_view goal, team::TaskKind scale,
                                     std::string_view runtime_directive) {
  std::string advisory = "[advisory — a prior you may use or ignore] ";
  advisory.append(scale_class_sentence(scale));
  advisory.append(" The plan is YOURS to decide; this is only a read of the goal, not a route you must follow.");
  // The block is set on lines of its own. Since the templates put a newline after the V slot, a
  // present block is followed by an empty line; skipping an empty block keeps stray blank lines
  // out.
  if (!runtime_directive.empty()) {
    advisory.push_back('\n');
    advisory.append(runtime_directive);
    advisory.push_back('\n');
  }
  using team::TaskKind;
  // Greenfield, FrontendOnly, BackendOnly and DocsOnly all take the full directive.
  const bool lean = scale == TaskKind::Bugfix || scale == TaskKind::Refactor || scale == TaskKind::Light;
  // Returns before the dependency text and the Windows note are added, so a Bugfix goal gets
  // neither.
  if (lean) return fill_template(texts::kLeanDirective, {{'G', goal}, {'V', advisory}});
  std::string full =
      fill_template(texts::kFullDirective, {{'G', goal}, {'V', advisory}, {'D', team::deps_before_tests_directive()}});
  // The view is empty where the note does not apply, and the test then also leaves out the
  // separating blank line.
  if (const std::string_view windows = team::windows_shell_directive(); !windows.empty()) {
    full.append("\n\n");
    full.append(windows);
  }
  return full;
}

// Passing an empty third argument to the other overload suppresses the runtime block; leaving it
// out, as here, derives the block from the goal.
std::string director_build_directive(std::string_view goal, team::TaskKind scale) {
  return director_build_directive(goal, scale, state::runtime_model_directive(goal));
}

}  // namespace tolvar::agent::phases
