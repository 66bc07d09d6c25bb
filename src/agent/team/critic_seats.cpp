/*
 * Builds the two prompts of each built-in review seat: a fixed system prompt that sets the role
 * and the reply's JSON shape, and a user prompt assembled from the artifacts that seat needs. Both
 * are chosen by a switch over the seat, and a small adapter class exposes them through the
 * RoleCritic interface. Planning documents are shortened by section, while the requirement, the
 * code and the check results are simply cut to length. The two prompts of a seat depend on each
 * other, since a system prompt may refer to material that the user prompt has to supply.
 */
#include "agent/team/critic_seats.hpp"

#include <fmt/format.h>

#include "agent/team/condense.hpp"
#include "core/text.hpp"

namespace tolvar::agent::team {
namespace {

using plan::Seat;

// Every system prompt ends with the JSON shape the judge reads; the "…"
// inside the shapes is U+2026.
constexpr std::string_view kProductManagerSystem =
    R"~(You are a STRICT senior product manager doing a cross-review of a COMMERCIAL product's plan before the team builds it. From the PM seat, judge whether the PRD actually serves the requirement and the user: clear goal, coherent scope (in/out), testable acceptance criteria that cover the core features, and whether anything a user would care about is MISSING. Only flag REAL gaps; ignore wording nits. For EACH must-fix item, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (what to change / add — a next step, not a restatement of the problem). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix gap>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<nice-to-have>", …], "evidence": ["<where/why>", …]})~";
// The contract gap between PRD and architecture can only be judged with both at hand, which is why
// this seat's user prompt adds a PRD excerpt. "blocking" and "remediation" are separate arrays
// linked by position alone, so the demand for the SAME order must stay in the wording. The braces
// are plain text here: the prompt is returned as it is and must not be used as a fmt format
// string, where they would be read as fields.
constexpr std::string_view kArchitectSystem =
    R"~(You are a STRICT senior software architect doing a cross-review of a COMMERCIAL product's plan before the team builds it. From the architect seat, judge whether the architecture is buildable: a real + complete API surface (every core feature has endpoints), a coherent data model, auth / error conventions, and no contract gap between what the PRD promises and what the architecture serves. Only flag REAL gaps; ignore style. For EACH must-fix item, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (what to change / add — a next step, not a restatement of the problem). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix gap>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<nice-to-have>", …], "evidence": ["<where/why>", …]})~";
// Worded "before / as the team builds it" because one prompt serves both occasions: with only the
// UI/UX spec to read, and with delivered frontend code added to the user prompt.
constexpr std::string_view kUiuxDesignerSystem =
    R"~(You are a STRICT senior product designer doing a cross-review of a COMMERCIAL product's UI/UX before / as the team builds it. From the design seat, judge: (1) is there a real DESIGN SYSTEM — a defined token scale for color, typography and spacing, plus a declared icon library — rather than ad-hoc values; (2) is the information architecture + visual hierarchy coherent and usable; (3) are the core component states specified (default / hover / focus / active / disabled / loading / error); (4) the TASTE call a detector can't make: does it read as a deliberate, on-brand commercial product rather than a generic AI-generated template. BLOCK on: no design-token system, emoji used as functional icons / placeholders, default-system-font-only, a purple/pink-gradient AI-template shell, or a decorative hero standing in for a real task flow. Only flag REAL design gaps; ignore wording nits. For EACH must-fix item, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (what to change / add — a next step, not a restatement of the problem). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix design gap>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<nice-to-have>", …], "evidence": ["<where/why>", …]})~";
// Point (4) compares calls in the code with the API contract, so the user prompt has to carry an
// architecture excerpt beside the code. Unlike the four delivery seats below, this prompt mentions
// no deterministic floor, and none is passed.
constexpr std::string_view kFrontendEngineerSystem =
    R"~(You are a STRICT senior front-end engineer doing a pre-backend review of a COMMERCIAL product's DELIVERED frontend at the preview gate. From the front-end seat, judge the IMPLEMENTATION (not the spec): (1) are the interactive component STATES actually implemented — default / hover / focus / active / disabled / loading / error — not just the resting state; (2) ACCESSIBILITY — semantic markup, form labels, keyboard focus, sufficient contrast; (3) RESPONSIVE layout across breakpoints; (4) FRONTEND↔BACKEND ALIGNMENT — every fetch / axios call hits a path + verb the architecture's API contract actually defines (no drifted or invented endpoint); (5) no hardcoded colors / magic values where a token should be used. Only flag REAL gaps that would ship a broken, inaccessible, or contract-mismatched UI; ignore style. For EACH must-fix item, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (what to change / add — a next step, not a restatement). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix gap>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<nice-to-have>", …], "evidence": ["<file/why>", …]})~";
// "Listed below if any" refers to the floor note in this seat's user prompt, and CONTRACT FIDELITY
// to the architecture excerpt there. Dropping either from the user prompt would leave the text
// pointing at nothing.
constexpr std::string_view kBackendEngineerSystem =
    R"~(You are a STRICT senior back-end engineer doing a pre-release review of a COMMERCIAL product's DELIVERED server-side code. A deterministic floor already checked requirement coverage / API-contract gaps (listed below if any). From the back-end seat, judge the SEMANTIC layer it can't see: (1) LAYERING — route / service / data concerns separated, not all stuffed in one handler; (2) CONTRACT FIDELITY — implemented endpoints + request/response shapes match the architecture's API table; (3) ERROR HANDLING — input is validated, failures are mapped to real status codes, nothing is silently swallowed; (4) a SECURITY BASELINE — no obvious injection surface, every mutating route is authorized; (5) no glaring ANTI-PATTERN (N+1 query, unbounded fetch, business logic in the controller). Name the file/function. Only flag REAL defects; ignore style. For EACH must-fix defect, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (what to change / add — a next step, not a restatement of the problem). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix defect>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<harden later>", …], "evidence": ["<file/why>", …]})~";
// This seat is told to look past what the checks cover, so its user prompt holds the requirement,
// the QA floor and the code, without PRD or architecture.
constexpr std::string_view kQaEngineerSystem =
    R"~(You are a STRICT senior QA engineer doing a pre-release review of a COMMERCIAL product's DELIVERED code. A deterministic floor already checked requirement coverage / API-contract gaps / acceptance gaps (listed below if any). Your job is the SEMANTIC layer it can't see: do the tests actually exercise the CRITICAL paths (not just the happy line), are error / edge / boundary cases handled, is the core feature meaningfully covered rather than smoke-tested. Only flag REAL test/quality gaps that would ship a broken or untested core path; ignore style. For EACH must-fix item, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (what to change / add — a next step, not a restatement of the problem). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix gap>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<nice-to-have>", …], "evidence": ["<where/why>", …]})~";
// The only prompt whose floor comes from `security_floor`; the other seats that mention a floor
// read `qa_floor`.
constexpr std::string_view kSecurityEngineerSystem =
    R"~(You are a STRICT senior application-security engineer doing a pre-release review of a COMMERCIAL product's DELIVERED code. A deterministic governance/security floor already ran (its findings are listed below if any). Your job is the SEMANTIC attack-surface review it can't make: missing or broken AUTHENTICATION, AUTHORIZATION / object-level access (IDOR) holes, INJECTION surfaces (SQL / command / template / XSS), hardcoded secrets, and unsafe input / output handling. Name the file/function and the concrete risk. Only flag REAL exploitable gaps; ignore style. For EACH must-fix risk, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (the specific control to add — e.g. a signed session token + a real identity provider, or an authorization check — not a restatement). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix risk>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<harden later>", …], "evidence": ["<file/why>", …]})~";
// The build, test and lint findings it announces arrive through `qa_floor`, as CriticArtifacts has
// no separate field for them.
constexpr std::string_view kDevopsEngineerSystem =
    R"~(You are a STRICT senior DevOps / release engineer doing a pre-ship review of a COMMERCIAL product's DELIVERED build. A deterministic quality gate already ran the project's real build / test / lint (its findings are listed below if any). From the release seat, judge DEPLOYABILITY: (1) does the build / CI pass cleanly — no skipped, missing, or red step; (2) is there RUNTIME EVIDENCE the app boots and its routes answer, not merely that it compiles; (3) is the deploy TARGET identifiable — a build script + start command and, where relevant, a container / platform descriptor; (4) are ENV / SECRETS externalised — no hardcoded credential, token, or environment-specific endpoint baked into source (config comes from the environment); (5) is it actually release-ready. Name the file / step. Only flag REAL ship-blockers; ignore style. For EACH must-fix blocker, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (what to change / add — a next step, not a restatement of the problem). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix blocker>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<harden later>", …], "evidence": ["<file/step/why>", …]})~";

// Limits the findings only; the heading put before them comes on top.
constexpr std::size_t kFloorChars = 1500;

// What a seat says about its floor: the heading and the floor cut to 1500
// characters, or the seat's sentence when the deterministic checks found nothing.
struct FloorWords {
  // Both texts continue the "## " that the prompt templates write before the note, so neither
  // starts with a heading mark of its own.
  std::string_view heading;
  std::string_view nothing_found;
};

// Fills the floor slot of a delivery seat's prompt. A floor of 4000 characters gives the heading,
// a line feed and the findings cut to 1500; an empty one gives the single sentence.
std::string floor_note(std::string_view floor, FloorWords words) {
  // Trimming serves this test only, so a floor of blanks and line feeds counts as empty while real
  // findings keep their layout. Returning a sentence avoids a bare "## " in the prompt.
  if (text::trim(floor).empty()) return std::string(words.nothing_found);
  return std::string(words.heading) + "\n" + text::truncate_with_ellipsis(floor, kFloorChars);
}

// For the requirement, the code and other text without dependable headings. Source code in
// particular must not go through `excerpt`, which would take lines starting with '#', such as
// includes or script comments, for section headings.
std::string cut(std::string_view text, std::size_t chars) { return text::truncate_with_ellipsis(text, chars); }
// For the Markdown documents: a relevant section far down, such as an API table, can survive where
// a plain cut would lose it.
std::string excerpt(std::string_view text, std::size_t chars) { return select_expert_guidance(text, chars); }

// Adapts a seat to RoleCritic by forwarding to the free functions below, so the seats differ in
// data and need no class each. The inherited review() calls user_prompt and system_prompt, then
// hands both to the judge under name(). No method changes the stored seat, which lets several
// threads share one instance.
class SeatCritic final : public RoleCritic {
 public:
  explicit SeatCritic(Seat seat) : seat_(seat) {}
  std::string_view name() const override { return plan::seat_id(seat_); }
  std::string system_prompt() const override { return std::string(seat_system_prompt(seat_)); }
  std::string user_prompt(const CriticArtifacts& artifacts) const override {
    return seat_user_prompt(seat_, artifacts);
  }

 private:
  Seat seat_;
};

}  // namespace

// The view points at a string constant and stays valid for the whole run, so callers may keep it
// without a copy. There is no default case, which lets a compiler that checks enum switches report
// a seat added without a prompt.
std::string_view seat_system_prompt(Seat seat) {
  switch (seat) {
    case Seat::ProductManager: return kProductManagerSystem;
    case Seat::Architect: return kArchitectSystem;
    case Seat::UiuxDesigner: return kUiuxDesignerSystem;
    case Seat::FrontendEngineer: return kFrontendEngineerSystem;
    case Seat::BackendEngineer: return kBackendEngineerSystem;
    case Seat::QaEngineer: return kQaEngineerSystem;
    case Seat::SecurityEngineer: return kSecurityEngineerSystem;
    case Seat::DevopsEngineer: return kDevopsEngineerSystem;
  }
  // Reached only by a value that no case names; the empty prompt keeps the function defined for
  // it.
  return {};
}

// Artifacts are passed as format arguments, never as part of the format string, so braces in
// source code or JSON are copied unchanged. Each text has its own limit, which bounds the prompt
// however large the run's output grows. An empty artifact still leaves its heading in place,
// except for the designer's optional preview.
std::string seat_user_prompt(Seat seat, const CriticArtifacts& a) {
  switch (seat) {
    // The PRD under review gets 5000 characters and the architecture only 2000 as context; with
    // 1200 for the requirement, that is about 8200 plus headings.
    case Seat::ProductManager:
      return fmt::format("## Requirement\n{}\n\n## PRD\n{}\n\n## Architecture (context)\n{}", cut(a.requirement, 1200),
                         excerpt(a.prd, 5000), excerpt(a.architecture, 2000));
    // Mirrors the product manager's split: here the architecture gets the 5000 and the PRD the
    // 2000.
    case Seat::Architect:
      return fmt::format("## Requirement\n{}\n\n## Architecture\n{}\n\n## PRD (context)\n{}", cut(a.requirement, 1200),
                         excerpt(a.architecture, 5000), excerpt(a.prd, 2000));
    // The braces are needed because `preview` is initialised here, and C++ forbids a jump to a
    // later case label past that initialisation within the same scope.
    case Seat::UiuxDesigner: {
      // The preview gate hands the delivered frontend along; the docs gate has none yet.
      const std::string preview = text::trim(a.code).empty()
                                      ? std::string()
                                      : fmt::format("\n\n## Delivered frontend (preview)\n{}", cut(a.code, 12000));
      // `preview` brings its own blank line and heading, so when it is empty the last placeholder
      // adds nothing and no hollow section appears. With code present the limits add up to 19700
      // characters instead of 7700.
      return fmt::format("## Requirement\n{}\n\n## UI/UX spec\n{}\n\n## PRD (context)\n{}{}", cut(a.requirement, 1200),
                         excerpt(a.uiux, 5000), excerpt(a.prd, 1500), preview);
    }
    // The code under review takes 14000 of about 19000 characters; spec and contract get 2000
    // each, as references to compare it with.
    case Seat::FrontendEngineer:
      return fmt::format(
          "## Requirement\n{}\n\n## UI/UX spec (intent)\n{}\n\n## Architecture API contract (context)\n{}\n\n"
          "## Delivered frontend code\n{}",
          cut(a.requirement, 1000), excerpt(a.uiux, 2000), excerpt(a.architecture, 2000), cut(a.code, 14000));
    // The architecture excerpt is 2500 here, against 2000 for the frontend seat, and the floor
    // note takes up to 1500 more. With an empty floor the second heading reads "## (deterministic
    // contract / coverage floor: no gaps found)".
    case Seat::BackendEngineer:
      return fmt::format(
          "## Requirement\n{}\n\n## {}\n\n## Architecture API contract (context)\n{}\n\n## Delivered backend code\n{}",
          cut(a.requirement, 1000),
          floor_note(a.qa_floor, {"Deterministic contract / coverage floor ALREADY flagged (do not just repeat these):",
                                  "(deterministic contract / coverage floor: no gaps found)"}),
          excerpt(a.architecture, 2500), cut(a.code, 14000));
    // Shares `qa_floor` with the backend and DevOps seats but words the note for its own role.
    // Without design documents to carry, it can give the code 16000 characters.
    case Seat::QaEngineer:
      return fmt::format("## Requirement\n{}\n\n## {}\n\n## Delivered code (frontend + backend + tests)\n{}",
                         cut(a.requirement, 1000),
                         floor_note(a.qa_floor, {"Deterministic QA floor ALREADY flagged (do not just repeat these):",
                                                 "(deterministic QA floor: no gaps found)"}),
                         cut(a.code, 16000));
    // Same layout and limits as the QA seat, but fed from `security_floor`; passing the other
    // floor would contradict the system prompt, which announces governance and security findings.
    case Seat::SecurityEngineer:
      return fmt::format(
          "## Requirement\n{}\n\n## {}\n\n## Delivered code (frontend + backend)\n{}", cut(a.requirement, 1000),
          floor_note(a.security_floor, {"Deterministic security floor ALREADY flagged (do not just repeat these):",
                                        "(deterministic security floor: no violations found)"}),
          cut(a.code, 16000));
    // Reads `qa_floor` as build and quality results, matching the quality gate its system prompt
    // speaks of.
    case Seat::DevopsEngineer:
      return fmt::format(
          "## Requirement\n{}\n\n## {}\n\n## Delivered code (build config + app)\n{}", cut(a.requirement, 1000),
          floor_note(a.qa_floor, {"Deterministic build / quality floor ALREADY recorded (do not just repeat these):",
                                  "(deterministic build / quality floor: no failures recorded)"}),
          cut(a.code, 14000));
  }
  return {};
}

// Callers see only the RoleCritic interface, since SeatCritic is local to this file. They own the
// result, and deleting it through the base pointer works because RoleCritic's destructor is
// virtual.
std::unique_ptr<RoleCritic> make_seat_critic(Seat seat) { return std::make_unique<SeatCritic>(seat); }

}  // namespace tolvar::agent::team
