// The review seats: the prompts each seat composes from the artifacts, and
// the one judge call through which it asks the base.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/team/critic_seats.hpp"
#include "agent/team/custom_agents.hpp"
#include "core/text.hpp"

namespace tolvar::agent::team {
namespace {

using plan::Seat;

// A judge that records every call and answers with a given verdict.
class ScriptedJudge final : public CriticJudge {
 public:
  // Owns its strings, so a recorded call can still be read after the review that made it has
  // returned and its prompts are gone.
  struct Call {
    std::string role, system, user;
  };
  explicit ScriptedJudge(RoleVerdict answer) : answer_(std::move(answer)) {}
  // Ignores the stop token and returns a copy of the answer, so one judge gives the same verdict
  // however often it is asked.
  RoleVerdict judge(std::string_view role, std::string_view system_prompt, std::string user_prompt,
                    std::stop_token) const override {
    calls.push_back({std::string(role), std::string(system_prompt), std::move(user_prompt)});
    return answer_;
  }
  // Mutable because the interface declares judge() const, yet the call has to be recorded. Nothing
  // guards the vector, so a judge must be used from one thread at a time.
  mutable std::vector<Call> calls;

 private:
  RoleVerdict answer_;
};

// The role is deliberately no seat id: a critic that stamped its own name on the verdict would be
// caught. Every list holds a different text, so swapped lists would show as well.
RoleVerdict scripted_verdict() {
  RoleVerdict v;
  v.role = "as the judge filled it";
  v.accepts = false;
  v.blocking = {"no tests for checkout"};
  v.remediation = {"add a checkout test"};
  v.advisory = {"name the fixtures"};
  v.evidence = {"tests/"};
  return v;
}

// Counts pieces, not bytes: a three-byte character repeated 2000 times gives 6000 bytes but 2000
// characters, which is what tells a character limit from a byte limit.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The prompt a seat sends for the artifacts, through a scripted judge.
ScriptedJudge::Call review_call(const RoleCritic& critic, const CriticArtifacts& artifacts) {
  ScriptedJudge judge(scripted_verdict());
  (void)critic.review(artifacts, judge);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  EXPECT_EQ(judge.calls.size(), 1u);
  // Without a call, front() on the empty vector would be undefined. The blank Call lets the caller
  // go on and fail its own comparison instead.
  return judge.calls.empty() ? ScriptedJudge::Call{} : judge.calls.front();
}

TEST(SeatReview, OneJudgeCallWithTheSeatIdAndTheVerdictUnchanged) {
  const CriticArtifacts artifacts{.requirement = "shop", .prd = "# PRD", .code = "main.ts"};
  for (Seat seat : kBuiltInSeats) {
    const auto critic = make_seat_critic(seat);
    // A fresh judge for each seat, so the count of exactly one call below applies to this seat
    // alone.
    ScriptedJudge judge(scripted_verdict());
    const RoleVerdict verdict = critic->review(artifacts, judge);
    EXPECT_EQ(verdict.role, "as the judge filled it");
    EXPECT_EQ(verdict.blocking, scripted_verdict().blocking);
    EXPECT_EQ(verdict.remediation, scripted_verdict().remediation);
    // The lines below index calls[0], so the test has to stop here if nothing was recorded.
    ASSERT_EQ(judge.calls.size(), 1u);
    EXPECT_EQ(critic->name(), plan::seat_id(seat));
    EXPECT_EQ(judge.calls[0].role, plan::seat_id(seat));
    // The expected prompts come from the same functions the critic is expected to use, so these
    // two lines check only that the right prompt reaches the right argument. The wording itself is
    // pinned by the literal texts in the tests that follow.
    EXPECT_EQ(judge.calls[0].system, seat_system_prompt(seat));
    EXPECT_EQ(judge.calls[0].user, seat_user_prompt(seat, artifacts));
    // Every built-in seat demands the same verdict object, fixes aligned with blockers.
    EXPECT_TRUE(judge.calls[0].system.starts_with("You are a STRICT senior")) << critic->name();
    // The literal stops at the opening quote of the first blocking item because the placeholder
    // after it may differ between seats; QA, for one, writes <must-fix gap>.
    EXPECT_NE(judge.calls[0].system.find("JSON shape: {\"accepts\": <true|false>, \"blocking\": [\""), std::string::npos);
    EXPECT_NE(judge.calls[0].system.find("\"remediation\": [\"<1-line fix for the matching blocking item>\", …]"),
              std::string::npos)
        << critic->name();
    EXPECT_TRUE(judge.calls[0].system.ends_with("\", …]}")) << critic->name();
  }
}

TEST(SeatReview, TheQaSystemPromptIsSentAsItStands) {
  // Compared as a whole, so any change to the QA wording has to be repeated here. The raw string
  // lets the JSON quotes stand unescaped. Empty artifacts suffice, since the system prompt does
  // not draw on them.
  EXPECT_EQ(review_call(*make_seat_critic(Seat::QaEngineer), {}).system, R"~(You are a STRICT senior QA engineer doing a pre-release review of a COMMERCIAL product's DELIVERED code. A deterministic floor already checked requirement coverage / API-contract gaps / acceptance gaps (listed below if any). Your job is the SEMANTIC layer it can't see: do the tests actually exercise the CRITICAL paths (not just the happy line), are error / edge / boundary cases handled, is the core feature meaningfully covered rather than smoke-tested. Only flag REAL test/quality gaps that would ship a broken or untested core path; ignore style. For EACH must-fix item, ALSO give ONE concrete one-line fix in "remediation" in the SAME order (what to change / add — a next step, not a restatement of the problem). JSON shape: {"accepts": <true|false>, "blocking": ["<must-fix gap>", …], "remediation": ["<1-line fix for the matching blocking item>", …], "advisory": ["<nice-to-have>", …], "evidence": ["<where/why>", …]})~");
}

TEST(SeatReview, AnEmptyFloorGivesTheSeatsSentence) {
  // One floor holds only whitespace and the other is empty; both must count as blank. The DevOps
  // and backend seats read qa_floor too, so the whitespace case covers three of the four seats
  // below.
  const CriticArtifacts blank{.requirement = "shop", .code = "app.js", .qa_floor = "  \n\t ", .security_floor = ""};
  EXPECT_EQ(review_call(*make_seat_critic(Seat::QaEngineer), blank).user,
            "## Requirement\nshop\n\n## (deterministic QA floor: no gaps found)\n\n"
            "## Delivered code (frontend + backend + tests)\napp.js");
  EXPECT_EQ(review_call(*make_seat_critic(Seat::SecurityEngineer), blank).user,
            "## Requirement\nshop\n\n## (deterministic security floor: no violations found)\n\n"
            "## Delivered code (frontend + backend)\napp.js");
  EXPECT_EQ(review_call(*make_seat_critic(Seat::DevopsEngineer), blank).user,
            "## Requirement\nshop\n\n## (deterministic build / quality floor: no failures recorded)\n\n"
            "## Delivered code (build config + app)\napp.js");
  // The backend seat keeps the architecture heading even when there is no architecture. Its
  // newline, the empty body and the blank line before the next heading add up to the three
  // newlines in the expected text.
  EXPECT_EQ(review_call(*make_seat_critic(Seat::BackendEngineer), blank).user,
            "## Requirement\nshop\n\n## (deterministic contract / coverage floor: no gaps found)\n\n"
            "## Architecture API contract (context)\n\n\n## Delivered backend code\napp.js");
}

TEST(SeatReview, ALongFloorIsCutTo1500CharactersUnderTheHeading) {
  // Characters, not bytes: each of these takes three bytes.
  const std::string floor = repeat("界", 2000);
  // The ellipsis counts towards the limit: 1499 characters plus one make 1500. In bytes that is
  // 4500, so a cut at 1500 bytes would keep far less and fail.
  const std::string kept = repeat("界", 1499) + "…";
  // The other floor is filled with a short text, so a seat that read the wrong one would miss the
  // expected section.
  const CriticArtifacts qa{.requirement = "shop", .qa_floor = floor, .security_floor = "sec"};
  EXPECT_EQ(review_call(*make_seat_critic(Seat::QaEngineer), qa).user,
            "## Requirement\nshop\n\n## Deterministic QA floor ALREADY flagged (do not just repeat these):\n" + kept +
                "\n\n## Delivered code (frontend + backend + tests)\n");
  // The security seat reads its own floor, the others the QA floor.
  const CriticArtifacts security{.requirement = "shop", .qa_floor = "qa", .security_floor = floor};
  EXPECT_NE(review_call(*make_seat_critic(Seat::SecurityEngineer), security)
                .user.find("## Deterministic security floor ALREADY flagged (do not just repeat these):\n" + kept +
                           "\n\n"),
            std::string::npos);
  // A floor that is not blank is sent untrimmed.
  const CriticArtifacts padded{.requirement = "shop", .qa_floor = " gap \n"};
  // The floor's own trailing newline is followed by the two that separate sections, hence three in
  // a row. Trimming the floor would leave two.
  EXPECT_NE(review_call(*make_seat_critic(Seat::DevopsEngineer), padded)
                .user.find("## Deterministic build / quality floor ALREADY recorded (do not just repeat these):\n gap \n\n\n"),
            std::string::npos);
}

// The inputs are longer than the largest budgets, 1200 characters of requirement and 16000 of
// code, so every seat that is sent a text has to cut it.
TEST(SeatReview, EachSeatCutsRequirementAndCodeToItsOwnBudget) {
  const std::string requirement = std::string(1500, 'r');
  const std::string code = std::string(20000, 'c');
  const CriticArtifacts artifacts{.requirement = requirement, .uiux = "tokens", .code = code};
  struct Budget {
    Seat seat;
    // Both budgets include the ellipsis that marks the cut, as the -1 in the checks below shows.
    std::size_t requirement_chars, code_chars;  // 0: the seat is not sent the code
  };
  const Budget budgets[] = {
      {Seat::ProductManager, 1200, 0},      {Seat::Architect, 1200, 0},         {Seat::UiuxDesigner, 1200, 12000},
      {Seat::FrontendEngineer, 1000, 14000}, {Seat::BackendEngineer, 1000, 14000}, {Seat::QaEngineer, 1000, 16000},
      {Seat::SecurityEngineer, 1000, 16000}, {Seat::DevopsEngineer, 1000, 14000},
  };
  for (const Budget& b : budgets) {
    const std::string user = seat_user_prompt(b.seat, artifacts);
    // For a budget of 1200 this is 1199 letters and the ellipsis. The blank line expected after it
    // proves that the cut text ends there.
    const std::string cut_requirement = std::string(b.requirement_chars - 1, 'r') + "…";
    EXPECT_TRUE(user.starts_with("## Requirement\n" + cut_requirement + "\n\n")) << plan::seat_id(b.seat);
    if (b.code_chars == 0) {
      // Looks for three letters in a row because a single c also occurs in headings such as
      // "Architecture (context)".
      EXPECT_EQ(user.find("ccc"), std::string::npos) << plan::seat_id(b.seat);
    } else {
      // The newline in front fixes where the run begins: 15999 letters and an ellipsis for a
      // budget of 16000, no more and no fewer. It also shows that the code is the last section of
      // the prompt.
      EXPECT_TRUE(user.ends_with("\n" + std::string(b.code_chars - 1, 'c') + "…")) << plan::seat_id(b.seat);
    }
  }
}

TEST(SeatReview, DocumentSeatsSendEveryHeadingAndThePreviewOnlyWithCode) {
  // A missing PRD still leaves its heading with an empty body, so the reviewer can see that the
  // document is absent.
  EXPECT_EQ(seat_user_prompt(Seat::ProductManager, {.requirement = "shop", .architecture = "## API\nGET /x"}),
            "## Requirement\nshop\n\n## PRD\n\n\n## Architecture (context)\n## API\nGET /x");
  EXPECT_EQ(seat_user_prompt(Seat::Architect, {.requirement = "shop", .prd = "goals", .architecture = "layers"}),
            "## Requirement\nshop\n\n## Architecture\nlayers\n\n## PRD (context)\ngoals");
  // Code made only of whitespace drops the whole preview section, heading included, unlike the PRD
  // heading above, which stays when empty.
  EXPECT_EQ(seat_user_prompt(Seat::UiuxDesigner, {.requirement = "shop", .prd = "goals", .uiux = "tokens", .code = " \n"}),
            "## Requirement\nshop\n\n## UI/UX spec\ntokens\n\n## PRD (context)\ngoals");
  EXPECT_EQ(seat_user_prompt(Seat::UiuxDesigner, {.requirement = "shop", .prd = "goals", .uiux = "tokens", .code = "<App/>"}),
            "## Requirement\nshop\n\n## UI/UX spec\ntokens\n\n## PRD (context)\ngoals\n\n"
            "## Delivered frontend (preview)\n<App/>");
  EXPECT_EQ(seat_user_prompt(Seat::FrontendEngineer,
                             {.requirement = "shop", .architecture = "GET /x", .uiux = "tokens", .code = "<App/>"}),
            "## Requirement\nshop\n\n## UI/UX spec (intent)\ntokens\n\n## Architecture API contract (context)\nGET /x\n\n"
            "## Delivered frontend code\n<App/>");
}

TEST(SeatReview, LongDocumentsAreExcerptedWithinTheirBudget) {
  // Two sections: the API table further down survives the PRD seat's 2000-character context cut.
  const std::string architecture = "# Arch\n\n## History\n" + std::string(3000, 'h') + "\n\n## API\nGET /orders\n";
  // The history alone is longer than 2000 characters, so simply keeping the start of the document
  // would lose the API section at its end.
  const std::string user = seat_user_prompt(Seat::ProductManager, {.requirement = "shop", .architecture = architecture});
  // 26 is the length of the heading with its newline. The architecture is this seat's last
  // section, so everything after the heading is the excerpt.
  const std::string context = user.substr(user.find("## Architecture (context)\n") + 26);
  EXPECT_LE(text::char_count(context), 2000u);
  EXPECT_NE(context.find("GET /orders"), std::string::npos);
}

// Fills CustomAgent by position: id, label, focus, methodology. Focus and methodology are both
// strings, so swapping them would still compile and only the prompt texts would reveal it.
CustomAgent agent(std::string focus, std::string methodology) {
  return CustomAgent{"a11y-auditor", "Accessibility Auditor", std::move(focus), std::move(methodology), {}};
}

TEST(CustomSeatReview, TheSystemPromptNamesTheLabelAndCarriesFocusAndMethod) {
  const std::string opening =
      "You are a STRICT senior Accessibility Auditor on a COMMERCIAL product's delivery team, doing a FOCUSED "
      "specialist cross-review from your OWN seat. Review the artifacts below ONLY through your specialist lens "
      "described next — the other seats cover the general product / architecture / code review, so do NOT re-derive "
      "that. Flag only REAL issues a user or operator would actually feel from your discipline; ignore style nits.";
  // This shape is not the built-in one: it has no remediation list and writes three ASCII dots
  // where the built-in seats use a single ellipsis character.
  const std::string shape =
      "\n\nReturn STRICT JSON only, exactly this shape: {\"accepts\": <true|false>, \"blocking\": [\"<must-fix "
      "issue>\", ...], \"advisory\": [\"<nice-to-have>\", ...], \"evidence\": [\"<file/where/why>\", ...]}";
  EXPECT_EQ(make_custom_critic(agent("keyboard traps", "Tab through every form."))->system_prompt(),
            opening + "\n\n## Your review focus\nkeyboard traps\n\n## Your methodology\nTab through every form." + shape);
  // An empty focus drops its heading too; the next case shows the same for an empty methodology.
  EXPECT_EQ(make_custom_critic(agent("", "Tab through."))->system_prompt(),
            opening + "\n\n## Your methodology\nTab through." + shape);
  EXPECT_EQ(make_custom_critic(agent("contrast", ""))->system_prompt(),
            opening + "\n\n## Your review focus\ncontrast" + shape);
  // 5000 characters against a limit of 4000, so 3999 and the ellipsis remain. The answer shape is
  // added after the cut, so a long methodology cannot push it out of the prompt.
  const std::string long_method = repeat("步", 5000);
  EXPECT_EQ(make_custom_critic(agent("", long_method))->system_prompt(),
            opening + "\n\n## Your methodology\n" + repeat("步", 3999) + "…" + shape);
}

TEST(CustomSeatReview, TheUserPromptOmitsBlankSectionsAndKeepsItsOrder) {
  const auto critic = make_custom_critic(agent("f", ""));
  // The requirement keeps its surrounding spaces, whereas the case below expects the PRD and the
  // code to be trimmed.
  EXPECT_EQ(review_call(*critic, {.requirement = "  shop  "}).user, "## Requirement\n  shop  ");
  const std::string security_floor = repeat("s", 1600);
  // Designated initializers must follow the order in which the fields are declared, but the prompt
  // has its own order: the code stands before the floors here and is sent after them. The
  // architecture is only a newline and must vanish along with its heading.
  const CriticArtifacts all{.requirement = "shop",
                            .prd = " goals ",
                            .architecture = "\n",
                            .uiux = "tokens",
                            .code = "app.js\n",
                            .qa_floor = "no tests",
                            .security_floor = security_floor};
  EXPECT_EQ(review_call(*critic, all).user,
            "## Requirement\nshop\n\n## PRD\ngoals\n\n## UI/UX spec\ntokens"
            "\n\n## Deterministic QA floor (already flagged — build on it)\nno tests"
            "\n\n## Deterministic security floor (already flagged — build on it)\n" +
                repeat("s", 1499) + "…\n\n## Delivered code\napp.js");
}

// The id identifies the seat to the judge, while the label appears only in the prompt text. Using
// the label as the role would give one seat two names.
TEST(CustomSeatReview, TheRoleIsTheIdNotTheLabel) {
  const auto critic = make_custom_critic(agent("f", "m"));
  const ScriptedJudge::Call call = review_call(*critic, {.requirement = "shop"});
  EXPECT_EQ(critic->name(), "a11y-auditor");
  EXPECT_EQ(call.role, "a11y-auditor");
  EXPECT_NE(call.system.find("senior Accessibility Auditor on"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::agent::team
