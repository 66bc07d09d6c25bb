// The docs phase: the PRD, then the architecture and UI/UX documents, each
// drafted by the worker and passed through the review loop with its own
// structural check. The architecture and UI/UX drafts are written at the
// same time on two copies of the runtime when the base can be copied, one
// after the other otherwise. Nothing is written here: the caller puts the
// texts on disk (templates standing in for absent ones).

#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "agent/phases/personas.hpp"
#include "agent/phases/prompt_texts.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/doc_lint.hpp"
#include "agent/pipeline/expert_knowledge.hpp"
#include "agent/pipeline/research.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/config.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {
namespace {

// Characters of the research brief and of the final PRD quoted in later requests.
constexpr std::size_t kExcerptChars = 1500;

// Ends in an open heading because the slug is spliced straight after it; any text added after the
// dash would land between the heading and the slug.
constexpr std::string_view kPrdRole =
    "Role: senior product manager.\n"
    "Write a LEAN PRD a dev team can implement without asking questions. Cover the sections below and nothing more — "
    "depth over breadth. Skip padding (no detailed risk/KPI matrices, no v2 backlog); spend the words on the FRs and "
    "acceptance criteria that actually drive the build.\n"
    "\n"
    "Required sections (ALL mandatory, in this order):\n"
    "- # PRD — ";

// Starts with a line break that closes the heading the slug completed. The section names and their
// order are also what review_prd looks for (goal, scope and acceptance in order, target users,
// functional rows, open checkboxes, metrics), so renaming or moving one here without changing that
// check can send a draft that obeys the prompt back for repair.
constexpr std::string_view kPrdSections =
    "\n"
    "- ## Goal — what + why + for whom + the ONE success metric that matters\n"
    "- ## Target users — 2-3 personas: role, context, pain point\n"
    "- ## Information architecture — site/app page structure as a tree (the routes the frontend will build):\n"
    "```\n"
    "/ (Home)\n"
    "├── /dashboard\n"
    "└── /auth/login\n"
    "```\n"
    "- ## Scope — a short `### In scope` list and a short `### Out of scope` list (one line each item; prevents scope "
    "creep). No v2 backlog.\n"
    "- ## Functional requirements — table:\n"
    "`| ID | Feature | Requirement (EARS) | Priority |`\n"
    "Each ID is STABLE: `FR-001`, `FR-002`, … (never renumber; downstream tasks + tests cite these). Write the "
    "Requirement column in EARS form — a typed, testable sentence, NOT prose:\n"
    "- Event:  `WHEN <trigger>, the system SHALL <response>`\n"
    "- Unwanted:`IF <condition>, THEN the system SHALL <response>`\n"
    "- State:  `WHILE <state>, the system SHALL <response>`\n"
    "- Ubiquitous: `The system SHALL <response>`\n"
    "P0 = must have, P1 = should have, P2 = nice to have. Rows match actual features (don't pad; don't omit). If a "
    "detail is genuinely undecidable and you can't pick a sensible default, append `[NEEDS CLARIFICATION: <the open "
    "question>]` to that cell — but use AT MOST 3 across the whole PRD; prefer stating a reasonable assumption.\n"
    "- ## Non-functional requirements — a short bullet list covering: performance target (FCP / API p95), security "
    "(auth + input validation), accessibility (WCAG 2.1 AA), and supported platforms/viewport.\n"
    "- ## Acceptance criteria — one or more testable scenarios PER core functional requirement, each citing its FR "
    "id, in Given/When/Then form so it maps 1:1 to a test. Quantity matches complexity (simple = 3-5, complex = 10+).\n"
    "`- [ ] **FR-001** — Given [context], When [action], Then [expected result]`\n"
    "Cover the happy path AND the error path of each `IF…THEN` requirement.\n"
    "- ## Success metrics — 2-4 measurable KPIs as a short list (`metric: baseline → target`). Keep it brief — no "
    "large matrix.";

// Built like the PRD role: the last line stays open for the slug, and the section text continues
// from there.
constexpr std::string_view kArchitectureRole =
    "Role: senior software architect.\n"
    "Task: write a LEAN production architecture a dev team can implement directly. The API surface + data model are "
    "load-bearing — every frontend `fetch` MUST match an API row, and every endpoint MUST specify request/response "
    "shapes. Spend the words THERE; don't pad with sections the build phase won't read. Cover the sections below and "
    "nothing more.\n"
    "\n"
    "Required sections (ALL mandatory, in this order):\n"
    "- # Architecture — ";

// lint_architecture_doc checks for these sections, and the API table has a second reader: the
// documents review parses it with extract_endpoints_from_table and compares it with the routes the
// PRD names. A change to the table's shape has to suit both.
constexpr std::string_view kArchitectureSections =
    "\n"
    "- ## System overview — components, data-flow direction, and the communication protocol(s) (REST/gRPC/WebSocket). "
    "A few lines is enough.\n"
    "- ## API surface — table: `| Method | Path | Request | Response | Auth | Description |` One row per real "
    "endpoint (don't pad with fake routes, don't omit real ones). Every path starts with `/`. Include auth "
    "requirements per endpoint. This is the binding frontend↔backend contract — be complete here.\n"
    "- ## API error convention — standard error envelope: `{ \"error\": { \"code\": \"...\", \"message\": \"...\" } }`. "
    "Short table of error codes: `| HTTP | Code | Meaning |` (400/401/403/404/409/422/500)\n"
    "- ## Data model — for EACH entity: a field table `| Field | Type | Required | Default | Description |`, key "
    "relationships (`User 1:N Post`), and the indexes/constraints that matter for queries.\n"
    "- ## Authentication & authorization — auth method, token format, role definitions, and which endpoints each "
    "role may call.\n"
    "- ## Tech-stack — for each major choice: what + why (one line of rationale; name the rejected alternative only "
    "when it's a close call).\n"
    "- ## Project structure — recommended directory layout for frontend + backend, plus the naming + error-handling "
    "conventions to follow.";

// An absent text gives an empty excerpt, so the request keeps its heading with nothing below it
// and the draft still goes ahead.
std::string excerpt(const std::optional<std::string>& text) {
  return text ? learning::truncate_with_ellipsis(*text, kExcerptChars) : std::string();
}

// Only the preamble is followed by an added line break; role, slug and sections are joined as they
// are. With the slug "shop" the PRD prompt reads "- # PRD — shop", then "- ## Goal" on the next
// line.
std::string persona_system(std::string_view role, std::string_view slug, std::string_view sections) {
  std::string system(phases::texts::kPipelinePreamble);
  system += "\n";
  system += role;
  system += slug;
  system += sections;
  return system;
}

// The requirement goes in whole, while the research arrives already cut by excerpt, so nothing
// here limits the size of the message.
phases::PromptPair prd_request(std::string_view slug, std::string_view requirement, std::string_view research) {
  std::string user = "## Requirement\n\n" + std::string(requirement) + "\n\n## Research (excerpt)\n\n" +
                     std::string(research) + "\n\nWrite the complete PRD.";
  return {persona_system(kPrdRole, slug, kPrdSections), std::move(user)};
}

phases::PromptPair architecture_request(std::string_view slug, std::string_view requirement,
                                        std::string_view prd_excerpt) {
  std::string user = "## Requirement\n\n" + std::string(requirement) + "\n\n## PRD (excerpt)\n\n" +
                     std::string(prd_excerpt) + "\n\nWrite the complete architecture now.";
  return {persona_system(kArchitectureRole, slug, kArchitectureSections), std::move(user)};
}

// One document's draft, run on a thread of its own and stopped with the
// caller's stop; `get` waits for it and rethrows its failure. A draft dropped
// without `get` (its sibling failed) is stopped and joined.
class DraftThread {
 public:
  // Runner, runtime and loop are captured by reference and must outlive this object; the prompt is
  // moved into the thread's own closure. If the caller's stop was already requested, the callback
  // fires while forward_ is being built, so the thread starts with a token that is already
  // stopped.
  DraftThread(const AgentRunner& runner, const runtime::Runtime& runtime, phases::PromptPair prompt,
              const ReviewLoop& loop, std::stop_token stop)
      : forward_(std::move(stop), StopSource{source_}),
        thread_([&runner, &runtime, prompt = std::move(prompt), &loop, token = source_.get_token(), this]() mutable {
          try {
            // Written on the draft's thread without a lock: get reads it only after the join,
            // which orders the two accesses.
            result_ = generate_with_review(runner, runtime, std::move(prompt), loop, token);
          } catch (...) {
            // An exception leaving a thread's function would end the process through
            // std::terminate, so it is kept here for get to rethrow on the caller's thread.
            failure_ = std::current_exception();
          }
        }) {}
  // The thread holds this object's address and forward_ refers to its source_, so the object has
  // to stay where it was built. Declaring the copy operations deleted also leaves the class
  // without move operations.
  DraftThread(const DraftThread&) = delete;
  DraftThread& operator=(const DraftThread&) = delete;
  // Destroying a joinable std::thread terminates the process, hence the join. The stop request
  // comes first so the join need not wait for a full draft; after get the thread is no longer
  // joinable and the join is skipped.
  ~DraftThread() {
    source_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  // To be called once: it joins unconditionally, so a second call would throw std::system_error,
  // and the result has been moved out by then.
  std::optional<std::string> get() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(result_);
  }

 private:
  // Runs on whichever thread requests the caller's stop, or on the constructing thread if the stop
  // came earlier. It only passes the request on, which std::stop_source allows from several
  // threads.
  struct StopSource {
    std::stop_source& source;
    void operator()() const { source.request_stop(); }
  };
  // Declared before forward_ so that it is destroyed after it. The destructor of
  // std::stop_callback waits for a callback running on another thread, so source_ still exists for
  // as long as the callback can use it.
  std::stop_source source_;
  std::stop_callback<StopSource> forward_;
  std::optional<std::string> result_;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it touches exists
};

}  // namespace

// Slot 0 holds the PRD, 1 the architecture and 2 the UI/UX document. A slot is empty when its loop
// gave no text, and a stop empties all three, even those already finished.
std::array<std::optional<std::string>, 3> run_docs_phase(const AgentRunner& runner,
                                                         const std::optional<std::string>& research,
                                                         std::stop_token stop) {
  std::array<std::optional<std::string>, 3> drafts;
  if (!runner.runtime) return drafts;
  const runtime::Runtime& runtime = *runner.runtime;

  const std::string slug = quality::resolve_slug(runner);
  const std::string& requirement = runner.requirement;
  const std::string research_excerpt = excerpt(research);
  // Read once, so the three loops share the same limit even if the configuration changes during
  // the phase.
  const std::uint64_t rounds = review_rounds(state::load_project_config(runner.project_root).pipeline.max_review_rounds);

  runner.say(std::string(i18n::t("phase_line.docs_start")));
  runner.say(std::string(i18n::t("phase_line.prd")));
  auto prd = load_expert_knowledge(runner, prd_request(slug, requirement, research_excerpt), {"product-manager"});
  // No lock is passed because no other loop is running at this point.
  const ReviewLoop prd_loop{"PRD", state::Phase::Docs, rounds, [](std::string_view d) { return review_prd(d); }};
  drafts[0] = generate_with_review(runner, runtime, std::move(prd), prd_loop, stop);
  // Returns three empty slots instead of drafts, so a PRD completed just before the stop is
  // dropped too.
  if (stop.stop_requested()) return {};

  // Both later documents build on the PRD, so it is finished first; without
  // one they are drafted all the same, from an empty excerpt.
  const std::string prd_excerpt = excerpt(drafts[0]);
  // Both prompts are completed on this thread before either draft starts, so the lines
  // load_expert_knowledge says and its reads of the knowledge directories are not mixed with the
  // parallel work.
  auto architecture = load_expert_knowledge(runner, architecture_request(slug, requirement, prd_excerpt), {"architect"});
  auto uiux = load_expert_knowledge(runner, phases::uiux_prompt(slug, requirement, prd_excerpt), {"uiux-designer"});
  // The two loops may run at once; their checks and scans take turns.
  std::mutex scan_lock;
  // The loops hold a pointer to scan_lock and the draft threads hold references to the loops. This
  // declaration order makes the threads join before the loops and the mutex are destroyed.
  const ReviewLoop architecture_loop{"Architecture", state::Phase::Docs, rounds,
                                     [](std::string_view d) { return lint_architecture_doc(d); }, &scan_lock};
  const ReviewLoop uiux_loop{"UI/UX", state::Phase::Docs, rounds, [](std::string_view d) { return review_uiux(d); },
                             &scan_lock};

  // A null copy means the runtime can't be duplicated. The copies are owned here, outside the
  // block that holds the threads, so they outlive the drafts that refer to them.
  std::unique_ptr<runtime::Runtime> first_copy = runtime.boxed_clone();
  std::unique_ptr<runtime::Runtime> second_copy = runtime.boxed_clone();
  if (first_copy && second_copy) {
    runner.say(std::string(i18n::t("phase_line.parallel_drafts")));
    // One finishing early never cancels the other; both are awaited.
    DraftThread architecture_draft(runner, *first_copy, std::move(architecture), architecture_loop, stop);
    // Both threads are running before the first get, so the total wait is about that of the slower
    // draft, not the sum of the two.
    DraftThread uiux_draft(runner, *second_copy, std::move(uiux), uiux_loop, stop);
    // If this rethrows, unwinding destroys uiux_draft, which stops and joins the second thread;
    // the exception then leaves the function with no thread still using its locals.
    drafts[1] = architecture_draft.get();
    drafts[2] = uiux_draft.get();
  } else {
    // A single copy is of no use on its own: both drafts go to the runner's runtime.
    first_copy.reset();
    second_copy.reset();
    runner.say(std::string(i18n::t("phase_line.architecture")));
    drafts[1] = generate_with_review(runner, runtime, std::move(architecture), architecture_loop, stop);
    // Keeps the UI/UX draft from being started after a stop that came during the architecture
    // draft.
    if (stop.stop_requested()) return {};
    runner.say(std::string(i18n::t("phase_line.design")));
    drafts[2] = generate_with_review(runner, runtime, std::move(uiux), uiux_loop, stop);
  }
  // Covers a stop during either branch's last work, so the caller gets three drafts or three empty
  // slots from a stopped run, not a mixture.
  if (stop.stop_requested()) return {};
  return drafts;
}

}  // namespace tolvar::agent::pipeline
