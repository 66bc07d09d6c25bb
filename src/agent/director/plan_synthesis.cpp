/*
 * Asks the run's live session for a plan as JSON and turns the reply into a normalised plan.
 * synthesize_plan gates on the route and calls draft_plan, which recalls a recipe, builds the
 * prompt, collects the reply event by event and parses it; the result is then saved, recorded as a
 * phase and posted. A stage that fails to yield a reply or a plan hands back an empty optional,
 * and the stages after it do not run. Later turns share the session, so a plan turn given up
 * midway is drained before control returns.
 */
#include "agent/director/plan_synthesis.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

#include "agent/adopt/detect.hpp"
#include "agent/plan/brain_plan.hpp"
#include "agent/plan/normalize.hpp"
#include "agent/plan/phase_record.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/plan/schedule.hpp"
#include "agent/quality/slug.hpp"
#include "agent/session/read_only_turn.hpp"
#include "agent/session/turn_drain.hpp"
#include "agent/state/reply_helpers.hpp"
#include "agent/team/recipe_recall.hpp"
#include "agent/team/recipes.hpp"
#include "core/json/codec.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "platform/deadline.hpp"

namespace tolvar::agent::director {

namespace {

namespace ev = host::session::event;
using phases::Depth;
using phases::RequestClass;

// plan_prompt puts the route's class, kind, depth and team right after this text, with a leading
// space of its own, so it has to end on a full sentence.
constexpr std::string_view kPreambleHead =
    "You are a senior engineering director turning ONE requirement into a concrete, buildable PLAN before any work "
    "starts. Decompose it into a SMALL dependency DAG of steps (typically 3-8; fewer for a small change). Each step "
    "names the responsible seat, whether it BUILDS or REVIEWS, its dependencies (by step id), and a MECHANICAL "
    "acceptance criterion Tolvar can check deterministically.";

// The reply is written in the names listed here, and the top-level keys of the JSON shape are the
// ones plan_from_reply takes over. The replan prompt repeats the seats, kinds and acceptance
// names, so a change to them has to be made in both.
constexpr std::string_view kPreambleTail =
    "`seat`: one of product-manager, architect, uiux-designer, frontend-engineer, backend-engineer, qa-engineer, "
    "security-engineer, devops-engineer. `kind`: build | review. `acceptance`: source-present | build-test | contract "
    "| design-tokens | review-clean. "
    "`evidence` (OPTIONAL but STRONGLY preferred): an array declaring the SPECIFIC, machine-checkable proof this step "
    "is done — Tolvar verifies it deterministically before marking the step done, so make `done` falsifiable. Each "
    "entry is an object {\"kind\":…, …}; kinds: {\"kind\":\"file-exists\",\"path\":\"src/foo.tsx\"}, "
    "{\"kind\":\"file-contains\",\"path\":\"src/api.ts\",\"needle\":\"/api/login\"}, "
    "{\"kind\":\"test-passes\",\"name\":\"login\"}, {\"kind\":\"build-clean\"}, "
    "{\"kind\":\"route-responds\",\"method\":\"POST\",\"path\":\"/api/login\",\"status\":200}, "
    "{\"kind\":\"contract-matches\"}, {\"kind\":\"source-present\"}. Prefer the most specific evidence the step "
    "actually produces (a concrete file/route over a generic build-clean). "
    "Team-deliverable rules (Tolvar ALSO enforces these structurally, so honour them): (a) when there is a UI "
    "surface, the uiux-designer has a BUILD step that writes the design system as real `design-tokens.{json,css}` "
    "files (acceptance=design-tokens) and every frontend step depends_on it; (b) the architect's API contract is a "
    "depends_on PREREQUISITE of every frontend/backend step (lock the interface first); (c) QA AUTHORS tests as its "
    "OWN build step (seat=qa-engineer, kind=build, acceptance=build-test) that does NOT depend on the "
    "frontend/backend code steps — the test-author must not be the code-author (de-biasing); a QA review step is "
    "separate. "
    "JSON shape: {\"steps\":[{\"id\":\"scaffold\",\"title\":\"…\",\"seat\":\"…\",\"kind\":\"build\","
    "\"depends_on\":[],\"acceptance\":\"source-present\",\"evidence\":[{\"kind\":\"file-exists\","
    "\"path\":\"src/App.tsx\"}]}],\"risks\":[\"…\"],\"open_questions\":[\"…\"]}";

// The ban on writing does not rest on this wording alone: collect_plan_reply also ends the turn,
// without a plan, when the base tries to write.
constexpr std::string_view kReturnInstruction =
    "Return EXACTLY ONE JSON object and nothing else — no markdown, no code fence, no prose. Do NOT write any files "
    "or run any commands in this turn; this is the PLAN only.";

// An architect and a qa-engineer give "architect, qa-engineer". An empty team gives a phrase
// instead, so the prompt does not show empty brackets that say nothing about how large the plan
// should be.
std::string team_text(const std::vector<plan::Seat>& team) {
  if (team.empty()) return std::string(kNoStandingTeam);
  std::string out;
  for (std::size_t i = 0; i < team.size(); ++i) {
    if (i) out += ", ";
    out += plan::seat_id(team[i]);
  }
  return out;
}

// The run's slug names the product and architecture documents the plan's
// document steps must write; a fast route writes none.
std::optional<std::string> plan_slug(const session::SessionRun& run, const phases::RoutePlan& route) {
  if (route.depth == Depth::Fast) return std::nullopt;
  return quality::resolve_slug(run.context);
}

}  // namespace

// `prior` is joined on as it stands and must bring its own blank line; when it is empty, the
// return instruction follows directly. The requirement goes last and unaltered, so none of the
// instructions can be mistaken for a part of it.
std::string plan_prompt(const phases::RoutePlan& route, std::string_view requirement, std::string_view prior) {
  std::string out(kPreambleHead);
  out += " Routing context — class=";
  out += json::enum_name(route.request_class);
  out += ", kind=";
  out += team::task_kind_name(route.kind);
  out += ", depth=";
  out += json::enum_name(route.depth);
  out += ", team=[";
  out += team_text(route.team);
  out += "]. Keep the plan proportional to that depth. ";
  out += kPreambleTail;
  out += "\n\n";
  out += prior;
  out += kReturnInstruction;
  out += "\n\nRequirement:\n";
  out += requirement;
  return out;
}

std::string recipe_prior(const std::filesystem::path& root, const phases::RoutePlan& route,
                         std::string_view requirement) {
  try {
    const std::optional<std::filesystem::path> dir = team::recipes_dir();
    if (!dir) return "";
    // Recall goes by the detected stack, the kind of task and the requirement together. The
    // detection sits inside the try block too, so a failure to read the project costs only the
    // recipe.
    const team::Fingerprint query =
        team::compute_fingerprint(adopt::stack_word(adopt::detect_stack(root)), route.kind, requirement);
    const std::optional<std::string> prior = team::recall_recipe(*dir, query);
    return prior ? *prior + "\n\n" : "";
  } catch (const std::exception&) {
    // A recipe only guides the plan; planning goes on without one.
    return "";
  }
}

// Prose or a code fence around the JSON does no harm, because only the first object is taken out.
// By the same rule, a small object ahead of the plan is read in its place.
std::optional<plan::Plan> plan_from_reply(std::string_view reply, std::optional<std::string_view> slug) {
  const std::optional<std::string> object = state::extract_first_json_object(reply);
  if (!object) return std::nullopt;
  plan::BrainPlan brain;
  try {
    brain = json::read_document<plan::BrainPlan>(*object);
  } catch (const std::exception&) {
    return std::nullopt;  // malformed, a repeated key or a wrongly typed value
  }
  plan::Plan draft;
  draft.steps.reserve(brain.steps.size());
  // Each step is moved out of `brain`, whose steps must not be read after this loop.
  for (records::BrainStep& step : brain.steps) draft.steps.push_back(plan::plan_step_from_brain_step(std::move(step)));
  draft.risks = std::move(brain.risks);
  draft.open_questions = std::move(brain.open_questions);
  return plan::normalized(std::move(draft), slug);
}

// Each pass handles one event. Text is gathered, and the end of the turn is the only exit that
// hands it back; the other exits drop whatever has come in so far.
std::optional<std::string> collect_plan_reply(const session::SessionRun& run, std::string_view prompt) {
  host::session::BaseSession& base = run.session;
  try {
    base.send_turn(std::string(prompt));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string reply;
  for (;;) {
    const auto now = run.clock.now();
    // Held at zero once the deadline has passed, so the wait cannot turn negative. With 50 seconds
    // left the wait is 50 seconds, with ten minutes left it is 180. It starts anew for each event,
    // so a base that keeps sending may take longer than 180 seconds over the whole turn.
    const auto remaining = run.deadline > now ? run.deadline - now : platform::Clock::duration::zero();
    const auto wait = std::min<platform::Clock::duration>(remaining, kPlanEventWait);
    std::optional<host::session::SessionEvent> event = base.next_event(platform::Deadline::at(now + wait), run.stop);
    if (!event) {
      // Once the stream has ended there is no turn left to interrupt, so this exit skips the
      // drain.
      if (base.events_finished()) return std::nullopt;  // the base is gone
      // Silence (or a stop): the turn would otherwise run on and its late
      // end be read as the end of the next turn on this session.
      session::interrupt_and_drain(base, run.clock, run.stop);
      return std::nullopt;
    }
    if (const auto* text = std::get_if<ev::Text>(&*event)) {
      reply += text->text;
    } else if (std::holds_alternative<ev::TurnDone>(*event)) {
      // A turn without text gives an empty string, not none; plan_from_reply then finds no object
      // in it and yields no plan.
      return std::string(text::trim(reply));
    } else if (const auto* notice = std::get_if<ev::Notice>(&*event)) {
      // The base's own word while it waits on its model, shown as it comes.
      run.notice(i18n::t_args("base_ready.notice", {notice->text}));
    } else if (session::govern_read_only_event(run.context, base, *event, "plan") == session::ReadOnlyStep::End) {
      // A planning turn changes nothing: a write (or a call the checks
      // blocked) ends it without a plan.
      session::interrupt_and_drain(base, run.clock, run.stop);
      return std::nullopt;
    }
  }
}

std::optional<plan::Plan> draft_plan(const session::SessionRun& run, const phases::RoutePlan& route) {
  const std::string prior = recipe_prior(run.context.project_root, route, run.context.requirement);
  const std::optional<std::string> reply =
      collect_plan_reply(run, plan_prompt(route, run.context.requirement, prior));
  if (!reply) return std::nullopt;
  const std::optional<std::string> slug = plan_slug(run, route);
  // The view points into `slug`, which therefore has to be a named local that lives through the
  // call.
  return plan_from_reply(*reply, slug ? std::optional<std::string_view>(*slug) : std::nullopt);
}

std::optional<plan::Plan> synthesize_plan(const session::SessionRun& run, const phases::RoutePlan& route) {
  // Both conditions must hold to skip planning: a build at depth fast is planned, and so is a
  // non-build request at any other depth.
  if (route.request_class != RequestClass::Build && route.depth == Depth::Fast) return std::nullopt;
  run.notice(std::string(i18n::t("plan.synthesizing")));
  std::optional<plan::Plan> plan = draft_plan(run, route);
  if (!plan) return std::nullopt;
  try {
    plan::save_plan(run.context.project_root, *plan);
  } catch (const std::exception&) {
    // The plan in memory is still driven; the next status change saves again.
  }
  // Resolves the slug directly and not through plan_slug, so a fast route still has one for its
  // phase record although its plan was normalised without.
  plan::set_phase_from_steps(plan->steps, run.context, quality::resolve_slug(run.context));
  run.sink().emit(plan::plan_posted_event(plan->steps));
  return plan;
}

}  // namespace tolvar::agent::director
