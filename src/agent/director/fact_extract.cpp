#include "agent/director/fact_extract.hpp"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "agent/learning/facts.hpp"
#include "agent/session/consult.hpp"
#include "core/text.hpp"

namespace tolvar::agent::director {

namespace {

constexpr std::string_view kPrompt =
    "You are wrapping up a work turn on a software project. Record the DURABLE project facts this turn ESTABLISHED "
    "— the things a teammate joining later must not have to re-discover. Include ONLY stable, reusable facts: "
    "resolved tool/binary paths, the exact build / run / test commands, environment constraints (required "
    "language/runtime versions, ports, env vars), and key architecture or product decisions that are now settled."
    "\n\n"
    "Output ONE fact per line as `key: value` — a short stable key, a colon, then the value. For example:\n"
    "build: pnpm -w build\n"
    "test: pnpm -w test\n"
    "api_port: 8787\n"
    "jdk: /usr/lib/jvm/jdk-17"
    "\n\n"
    "Do NOT include transient state, this turn's narration, todo items, or anything you are not confident is "
    "stable and reusable. If this turn established no new durable fact, reply with exactly: none";
static_assert(kPrompt.size() == 807);

// Where the memory keeps the facts, as the notice names it.
constexpr std::string_view kFactsFile = ".tolvar/memory/facts.jsonl";

// The most of the turn's reply the question carries: enough for the
// commands and decisions a closing reply names, bounded so one long reply
// does not swell every extraction.
constexpr std::size_t kReplyBytes = 8000;

// The fork's answer to the extraction question; none on any failure. The
// question carries the turn it asks about, so the fork carries none of the
// conversation. It is ended (and one still coming up abandoned) whatever
// came back.
std::optional<std::string> ask_fork_for_facts(const session::SessionRun& run, const FactsTurn& turn) {
  session::RunConsult consult(run, session::ForkContext::Fresh);
  return consult->judge_text(facts_question(turn), run.stop);
}

}  // namespace

const std::string_view kFactExtractionPrompt = kPrompt;

std::string facts_question(const FactsTurn& turn) {
  const std::string_view reply = text::trim(turn.reply);
  const std::string_view kept = text::truncate_bytes(reply, kReplyBytes);
  std::string question(kPrompt);
  question += "\n\nThe turn you are asked about";
  const std::string_view step = text::trim(turn.step);
  if (!step.empty()) question += fmt::format(" worked on: {}", step);
  question += ".\nIts closing reply";
  if (kept.size() < reply.size()) question += fmt::format(" (its first {} of {} bytes)", kept.size(), reply.size());
  question += ":\n";
  question += kept.empty() ? std::string_view("(the turn gave no reply)") : kept;
  return question;
}

bool route_warrants_extraction(const std::optional<phases::RoutePlan>& route) {
  if (!route) return true;
  return route->request_class != phases::RequestClass::Chat && route->request_class != phases::RequestClass::Explain;
}

bool turn_warrants_extraction(std::size_t work_turns) {
  if (work_turns == 0) return false;
  return work_turns == 1 || work_turns % 3 == 0;
}

void maybe_extract_facts(const session::SessionRun& run, const std::optional<phases::RoutePlan>& route,
                         std::size_t work_turns, const FactsTurn& turn) {
  // Decided before anything touches the base or the disk.
  if (!route_warrants_extraction(route) || !turn_warrants_extraction(work_turns)) return;
  try {
    const std::optional<std::string> reply = ask_fork_for_facts(run, turn);
    if (!reply) return;
    const std::uint32_t recorded = learning::extract_facts_from_reply(run.context.project_root, *reply);
    if (recorded == 0) return;
    run.notice(fmt::format("memory · recorded {} durable project fact(s) → {}", recorded, kFactsFile));
  } catch (const std::exception&) {
    // Learning hooks fail open: the run goes on as if nothing was asked.
  }
}

}  // namespace tolvar::agent::director
