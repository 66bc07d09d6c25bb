/*
 * Builds the text of one plan step's turn by joining standing pieces (craft rules, remit, method)
 * with the step's task and any team experience. The retrieving entry point fetches the experience
 * first, then composes under a lock with the memory of what that conversation was already sent.
 * That memory decides, piece by piece, between the full text and a one-line reminder. It lives in
 * one process-wide map guarded by a mutex, so concurrent turns can share it.
 */
#include "agent/director/seat_craft.hpp"

#include <exception>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "agent/phases/prompt_texts.hpp"
#include "agent/team/seat_labels.hpp"
#include "agent/team/seat_blocks.hpp"
#include "core/text.hpp"

namespace tolvar::agent::director {

namespace {

using plan::Seat;

// Filled by position: the first {} takes the seat name, the second the task. A literal brace added
// to this text must be doubled, or formatting would read it as a placeholder. Braces inside the
// task itself are harmless, since arguments are not parsed as format text.
constexpr std::string_view kTaskFrame =
    "You are now wearing the {} seat on this team. Implement ONLY the task below — it is ONE scheduled step of a "
    "larger build, not the whole project. Do it directly, with real files on disk: edit/create the files, run any "
    "build/test you need, and report only what actually landed. Do NOT implement other parts of the project in this "
    "turn — the rest is scheduled separately and will fail its own acceptance if you build it now. Do not ask me and "
    "do not just narrate; apply ONLY this step's work and STOP — end your turn as soon as this step is done.\n\n"
    "## Your task\n{}\n";

// The leading newline follows the one that ends the task frame, which leaves a blank line before
// the heading.
constexpr std::string_view kExperienceHeading = "\n## Relevant team experience\n";

// What a later turn of the same conversation reads in place of a standing
// piece it was already sent.
constexpr std::string_view kCraftAgain =
    "HOW YOUR TEAM BUILDS: the same craft rules as earlier in this conversation still hold, unchanged.";
constexpr std::string_view kRemitAgain = "Your remit in the {} seat is as given earlier in this conversation.";
constexpr std::string_view kMethodAgain =
    "## Your working method\nAs given earlier in this conversation for the {} seat.";

// The frames' standing pieces sent per conversation, by the base's own id.
class SentFrames {
 public:
  // Runs `use` on the conversation's memory while the lock is held, so looking a piece up and
  // noting it cannot interleave with another turn. `use` must not call back into this object,
  // because the mutex is not recursive. The plain `auto` return type hands the result back by
  // value.
  template <typename F>
  auto with(const std::string& conversation, F&& use) {
    const std::lock_guard lock(mutex_);
    // The first use of an id creates an empty entry, which makes that turn send its pieces whole.
    return use(sent_[conversation]);
  }

 private:
  std::mutex mutex_;
  // Keyed by the id exactly as given, so ids that differ only in surrounding spaces have separate
  // memories.
  std::map<std::string, SentFrame> sent_;
};

// One instance per process, built on first use; the language makes that initialization
// thread-safe.
SentFrames& sent_frames() {
  static SentFrames frames;
  return frames;
}

// True when `piece` goes whole: no memory, or not sent before (then noted).
bool send_whole(SentFrame* sent, const std::string& piece) { return !sent || sent->pieces.insert(piece).second; }

// Each method text carries its own heading and ends without a newline, as the composer adds the
// blank line after it.
constexpr std::string_view kProductManagerMethod =
    "## Your working method\n"
    "Scope the requirement into who it's for, the jobs to be done, and acceptance criteria per feature — each "
    "traceable to a requirement id so coverage maps 1:1. Name the non-negotiables and what is explicitly "
    "out-of-scope; cut ambiguity rather than leave it for the build to guess.";
constexpr std::string_view kArchitectMethod =
    "## Your working method\n"
    "Define the API surface + data model as the BINDING contract the frontend and backend both align to (path, "
    "method, request/response shape, a consistent error envelope). Choose clean layering + clear module boundaries, "
    "name the non-negotiable patterns, and keep every decision traceable to a requirement id.";
constexpr std::string_view kUiuxDesignerMethod =
    "## Your working method\n"
    "Deliver the design system as REAL files: a token source of truth (typographic scale, color palette, spacing, "
    "radii) and ONE declared icon library (Lucide / Heroicons / Tabler — never emoji), with every component state "
    "specified. It must read as intentional craft, never a template — no default-font-only, no purple/pink AI-slop "
    "gradient.";
constexpr std::string_view kFrontendEngineerMethod =
    "## Your working method\n"
    "Wire every data call to the architecture's API table — fetch/axios URLs and methods must match a REAL backend "
    "route exactly (never invent an endpoint). Use ONLY the declared icon library (never emoji) and design tokens "
    "(never hardcoded colors/spacing). Implement every component state (loading / empty / error / success), keyboard "
    "focus + ARIA labels on interactive elements, and a responsive layout.";
constexpr std::string_view kBackendEngineerMethod =
    "## Your working method\n"
    "Build in clean layers (thin controllers -> services -> repositories). Every endpoint matches the architecture's "
    "API table (path + method + shape). Validate + sanitize all inputs at the boundary, return a consistent error "
    "envelope, never leak internals in an error, and cover each route with a test.";
constexpr std::string_view kQaEngineerMethod =
    "## Your working method\n"
    "Each test is INDEPENDENT (no shared mutable state, deterministic, order-free) and asserts real behaviour + edge "
    "cases, not merely that the code runs. Cover failure paths and boundaries, not just the happy path — a "
    "meaningful assertion per test. Run the project's REAL build / test / lint and sign off only on what actually "
    "passes.";
constexpr std::string_view kSecurityEngineerMethod =
    "## Your working method\n"
    "Work a real attack-surface checklist: authentication + per-object authorization (no IDOR), injection (SQL / "
    "command / XSS / SSRF), secret handling (no hardcoded keys; secrets from env / a manager only), safe error "
    "handling (no stack traces or internals to the client), dependency + input validation, and a sound "
    "session/cookie posture. Report each exploitable finding with its file:line and the concrete fix.";
constexpr std::string_view kDevopsEngineerMethod =
    "## Your working method\n"
    "A reproducible build -> deploy pipeline: pin versions, parameterize env / config (no secrets baked into the "
    "image), a health check + a rollback path, and CI that runs build + test + lint on every change. Capture the "
    "EXACT deploy recipe; never mutate a remote system as a side effect.";

std::string_view method_of(Seat seat) {
  switch (seat) {
    case Seat::ProductManager: return kProductManagerMethod;
    case Seat::Architect: return kArchitectMethod;
    case Seat::UiuxDesigner: return kUiuxDesignerMethod;
    case Seat::FrontendEngineer: return kFrontendEngineerMethod;
    case Seat::BackendEngineer: return kBackendEngineerMethod;
    case Seat::QaEngineer: return kQaEngineerMethod;
    case Seat::SecurityEngineer: return kSecurityEngineerMethod;
    case Seat::DevopsEngineer: return kDevopsEngineerMethod;
  }
  // Reached only by a value that matches no case. Leaving out a default label lets compilers that
  // warn about unhandled enumerators point at a seat added without a method.
  return {};
}

}  // namespace

std::optional<std::string_view> seat_method(std::string_view seat) {
  // The seat labels share this alias set with the remit, so the remit and the
  // method of a step always name the same seat.
  const std::optional<Seat> resolved = team::resolve_seat_label(seat);
  if (!resolved) return std::nullopt;
  // The view points at a constant with static storage, so callers may keep it.
  return method_of(*resolved);
}

// Composing with `sent` already marks the pieces as sent, so pass it only for a turn that will go
// out. For example, a new conversation's first turn as "fe" gets the craft rules and method whole;
// a next turn as "sre" gets the craft reminder but its own method whole; a third as "fe" gets
// reminders for both. The task and experience are never remembered and go out in full each time.
std::string compose_team_craft_prompt(std::string_view seat, std::string_view task, std::string_view experience,
                                      SentFrame* sent) {
  std::string out(send_whole(sent, "craft") ? phases::texts::kCraftRules : kCraftAgain);
  out += "\n\n";
  // A seat without a remit adds neither text nor reminder, and nothing is noted for it.
  if (const std::string remit = team::seat_remit(seat); !remit.empty()) {
    // The key is the remit's text, not the seat name, so two names that yield the same remit share
    // one entry. The reminder still shows the name as this step spelled it.
    out += send_whole(sent, "remit\n" + remit) ? remit : fmt::format(fmt::runtime(kRemitAgain), seat);
    out += "\n\n";
  }
  if (const std::optional<std::string_view> method = seat_method(seat)) {
    // The prefix keeps method entries apart from remit entries in the one set, even if their texts
    // were equal.
    if (send_whole(sent, "method\n" + std::string(*method)))
      out += *method;
    else
      out += fmt::format(fmt::runtime(kMethodAgain), seat);
    out += "\n\n";
  }
  out += fmt::format(fmt::runtime(kTaskFrame), seat, task);
  // Experience of only whitespace counts as none, so the heading never stands over an empty
  // section.
  if (const std::string_view trimmed = text::trim(experience); !trimmed.empty()) {
    out += kExperienceHeading;
    out += trimmed;
    out += "\n";
  }
  return out;
}

std::string team_craft_prompt(const std::filesystem::path& root, std::string_view seat, std::string_view task,
                              const std::optional<std::string>& conversation) {
  // Stays empty when retrieval throws, and the composer then leaves the section out. Retrieval
  // also comes before the lock is taken, so it does not hold up other conversations.
  std::string experience;
  try {
    experience = team::team_experience_block(root, seat, task, /*record_surfaced=*/true);
  } catch (const std::exception&) {
    // Experience only sharpens the turn; the step runs without it.
  }
  // A missing or blank id cannot tell conversations apart, so no memory is used and the pieces go
  // whole.
  if (!conversation || text::trim(*conversation).empty()) return compose_team_craft_prompt(seat, task, experience);
  return sent_frames().with(*conversation, [&](SentFrame& sent) {
    return compose_team_craft_prompt(seat, task, experience, &sent);
  });
}

}  // namespace tolvar::agent::director
