/*
 * Runs one phase's work as a single request to the worker runtime and returns the reply text, or
 * nothing once the call has stopped or failed. The system text first gathers its context blocks,
 * then gets a goal directive in front, and that finished text is reused for each attempt. An
 * attempt streams its events to the runner's listener while a tick callback reports silence; both
 * share a small per-attempt state. Afterwards the outcome is sorted into reply, blank reply,
 * transient failure or final failure, and only a transient failure with attempts left loops again,
 * after a growing delay.
 */
#include "agent/pipeline/worker_call.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "agent/adopt/source_index.hpp"
#include "agent/learning/knowledge_files.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/phases/advisory.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/phases/diagnosis.hpp"
#include "agent/phases/file_io.hpp"
#include "agent/phases/skills.hpp"
#include "agent/pipeline/rules_watch.hpp"
#include "agent/quality/disk_room.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/log.hpp"
#include "agent/state/usage_log.hpp"
#include "agent/team/condense.hpp"
#include "agent/team/design_contract.hpp"
#include "agent/team/mcp_tools_section.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "knowledge/bm25.hpp"

namespace tolvar::agent::pipeline {
namespace fs = std::filesystem;
using state::Phase;

namespace {

constexpr std::string_view kLogTarget = "tolvar_agent::runner";

constexpr std::string_view kBrownfieldRules =
    "## Brownfield project (existing codebase — work INCREMENTALLY)\n"
    "This workspace is an existing project adopted by the pipeline, NOT a blank scaffold. Change the SMALLEST "
    "surface that satisfies the requirement, match the conventions already present in this codebase, reuse "
    "existing modules/helpers before adding new ones, and NEVER regenerate or rewrite files wholesale. Keep public "
    "APIs and on-disk formats backward-compatible unless explicitly asked.";

constexpr std::string_view kSnippetsHeading =
    "## Relevant existing code (retrieved from THIS repo — edit these, don't recreate)\n";

constexpr std::string_view kRetrievalNoticeKey = "wait.retrieval";

constexpr std::string_view kStandardOfDone =
    "做到**商业级、完整可用**:实现需求与设计里的**每一个**功能/路由/验收点(不是子集、不是演示版);"
    "每条交互都有真实的加载/空/错误/边界处理;用真实的数据流与接口对接,**绝不**交 demo、占位、Lorem、mock-only "
    "或带 TODO 的半成品。把它当成要直接上线给真实用户用的产品来写。";

// Tested in this order; the first hit decides.
constexpr std::array<std::string_view, 15> kTransientNeedles{
    "429",         "too many requests", "502",       "503",      "504",        "529",   "service unavailable",
    "bad gateway", "connection reset",  "connection refused", "timed out", "overloaded", "rate limit",
    "rate_limit",  "quota"};

// An empty phase list matches nothing. The phase gates below use this, so adding a phase to a
// block means extending its list there.
bool is_one_of(Phase phase, std::initializer_list<Phase> phases) {
  return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

// The first `limit` characters, or the first limit-1 and "…" when longer.
std::string cut_chars(std::string_view text, std::size_t limit) {
  if (text::char_count(text) <= limit) return std::string(text);
  // The limit is unsigned, so without this return `limit - 1` would wrap to the largest value and
  // nothing would be cut.
  if (limit == 0) return "…";
  // One character is given up for the ellipsis: with a limit of 700, a body of 900 characters
  // becomes 699 plus "…".
  std::string cut(text::truncate_chars(text, limit - 1));
  cut.append("…");
  return cut;
}

// Text read from disk or from the index may hold broken byte sequences. It goes through here
// before it is counted, cut or condensed by characters; valid text comes back unchanged.
std::string valid_text(std::string raw) {
  if (text::is_valid_utf8(raw)) return raw;
  return text::decode_utf8_lossy(raw);
}

// A context block that fails to build adds nothing; the call goes on.
template <class F>
std::string fail_open(F&& produce) {
  // Only exceptions derived from std::exception are absorbed; anything else still leaves the call.
  // The empty result is then dropped by append_block, so no stray separator remains.
  try {
    return produce();
  } catch (const std::exception&) {
    return {};
  }
}

// Sleeps for the back-off delay; false when the caller's stop ended it.
bool back_off(std::uint64_t delay_ms, std::stop_token stop) {
  // Held far below the clock's range, so a saturated delay cannot overflow a deadline.
  constexpr std::uint64_t kLongestMs = 50ULL * 365 * 24 * 3600 * 1000;
  // Nobody else shares this mutex or notifies the condition variable. They exist because the
  // stop-aware wait needs them, and the predicate that stays false keeps a spurious wake-up from
  // ending the delay early.
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // The cap is 1,576,800,000,000 ms, about 1.58e18 ns, which fits a signed 64-bit nanosecond count
  // with its maximum near 9.22e18. A delay of 0 returns at once.
  cv.wait_for(lock, stop, std::chrono::milliseconds(std::min(delay_ms, kLongestMs)), [] { return false; });
  // The token is asked again instead of trusting the wait's result, so a stop that arrives just as
  // the delay runs out still counts as a stop.
  return !stop.stop_requested();
}

// The likely cause of a failed call, its advice in the commands the user
// types where the run is shown.
std::string diagnosis_text(const AgentRunner& runner, std::string_view error_text, std::string_view phase_wire) {
  // The error text is lowered only for choosing the diagnosis key; the messages shown to the user
  // keep its original case.
  const std::string_view key = phases::diagnose_worker_failure(text::to_lower_ascii(error_text));
  std::vector<std::string> commands;
  for (const state::NextStep step : phases::diagnosis_steps(key))
    commands.push_back(step_command(runner, step, step == state::NextStep::Redo ? phase_wire : std::string_view()));
  // The views point into `commands`, so they are taken only after the last push_back: a
  // reallocation would leave earlier views dangling.
  const std::vector<std::string_view> args(commands.begin(), commands.end());
  return i18n::t_args(key, args);
}

// What one attempt shares with its stream sink.
struct AttemptState {
  // Set by the sink on each stream event and cleared by the heartbeat tick. It is atomic so that
  // the two may run on different threads without taking the mutex.
  std::atomic<bool> active{false};
  // Guards `tool_failures`, which the sink appends to and the caller copies after the call.
  std::mutex mutex;
  std::vector<std::string> tool_failures;
};

}  // namespace

WorkerContextSources default_worker_context_sources() {
  WorkerContextSources sources;
  sources.lessons = [](const fs::path& root, std::string_view requirement) {
    return learning::relevant_lessons_for_prompt(root, requirement);
  };
  sources.skills = [](const fs::path& root, const fs::path& knowledge_dir, std::string_view requirement) {
    return phases::skills_prompt_block(root, knowledge_dir, requirement);
  };
  sources.design_contract = [](const AgentRunner& runner, Phase phase) {
    return team::render_design_contract(runner, phase);
  };
  sources.mcp_tools = [](const fs::path& root) { return team::render_mcp_tools_section(root); };
  // The adopted project's own source index, written by the adopt scan.
  sources.source_hits = [](const fs::path& root, std::string_view query,
                           std::size_t count) -> std::optional<std::vector<SourceHit>> {
    const auto index = adopt::load_source_index(root);
    // No index and no hits stay distinct here: a project without an index gives nullopt, a search
    // without matches gives an empty list.
    if (!index) return std::nullopt;
    std::vector<SourceHit> hits;
    for (const auto& scored : knowledge::score_query(*index, query, count)) {
      // A scored chunk number is checked against the index before use, so one out of range is
      // skipped and the remaining hits keep their ranking.
      if (scored.chunk >= index->chunks.size()) continue;
      const auto& chunk = index->chunks[scored.chunk];
      hits.push_back(SourceHit{chunk.meta.path, chunk.body});
    }
    return hits;
  };
  return sources;
}

std::string_view phase_progress_label(Phase phase) {
  switch (phase) {
    case Phase::Research:
      return i18n::t("wait.phase_research");
    case Phase::Docs:
      return i18n::t("wait.phase_docs");
    case Phase::Spec:
      return i18n::t("wait.phase_spec");
    case Phase::Frontend:
      return i18n::t("wait.phase_frontend");
    case Phase::Backend:
      return i18n::t("wait.phase_backend");
    case Phase::Quality:
      return i18n::t("wait.phase_quality");
    case Phase::Delivery:
      return i18n::t("wait.phase_delivery");
    // The two confirmation phases share the general label. They are listed instead of covered by a
    // default, so a compiler that checks switches can point out a newly added phase.
    case Phase::DocsConfirm:
    case Phase::PreviewConfirm:
      break;
  }
  return i18n::t("wait.phase_other");
}

void append_block(std::string& system, std::string_view block) {
  // A blank block is skipped whole, separator included. Builders can therefore return empty text
  // for "nothing to add" without their callers testing for it.
  if (text::trim(block).empty()) return;
  system += "\n\n";
  system += block;
}

std::string contract_block(std::string_view contract) {
  if (text::trim(contract).empty()) return {};
  return fmt::format("## Approved Pipeline Contract (BINDING - build exactly to this)\n\n{}",
                     team::condense_markdown(contract, kContractChars));
}

std::string brownfield_block(const std::vector<SourceHit>& hits) {
  std::string block(kBrownfieldRules);
  std::string snippets(kSnippetsHeading);
  // `snippets` already starts with its heading, so its being non-empty proves nothing. This flag
  // records whether a hit was really kept, and without one the heading is left out.
  bool any = false;
  for (const auto& hit : hits) {
    // Decoding comes before cutting, since the limit counts characters and not bytes.
    const std::string body = cut_chars(valid_text(hit.body), kSnippetChars);
    if (text::trim(body).empty()) continue;
    snippets += fmt::format("\n### {}\n```\n{}\n```\n", hit.path, body);
    any = true;
  }
  if (any) {
    block += "\n\n";
    block += snippets;
  }
  return block;
}

// Each source may be an unset function, which skips its block, and each block is built under its
// own guard, so one failing source does not cost the others. The order of the statements is the
// order of the blocks in the prompt.
std::string assemble_phase_system(std::string system, const AgentRunner& runner, Phase phase,
                                  const WorkerContextSources& sources) {
  const fs::path& root = runner.project_root;
  const std::string& requirement = runner.requirement;

  if (sources.lessons) append_block(system, fail_open([&] { return sources.lessons(root, requirement); }));
  if (sources.skills && is_one_of(phase, {Phase::Spec, Phase::Frontend, Phase::Backend}))
    append_block(system, fail_open([&] { return sources.skills(root, learning::knowledge_root(root), requirement); }));
  if (sources.design_contract && is_one_of(phase, {Phase::Docs, Phase::Frontend}))
    append_block(system, fail_open([&] { return sources.design_contract(runner, phase); }));
  if (sources.mcp_tools) append_block(system, fail_open([&] { return sources.mcp_tools(root); }));

  if (is_one_of(phase, {Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Delivery})) {
    append_block(system, fail_open([&] {
                   // The slug is resolved inside the guarded lambda, so a failure there also drops
                   // only this block. For a slug "shop" the file is output/shop-contract.md.
                   const auto path = root / "output" / (quality::resolve_slug(runner) + "-contract.md");
                   return contract_block(valid_text(phases::read_or_empty(path)));
                 }));
  }

  if (runner.brownfield && is_one_of(phase, {Phase::Spec, Phase::Frontend, Phase::Backend})) {
    std::vector<SourceHit> hits;
    // Frontend gets the brownfield rules without snippets; Spec and Backend also search the source
    // index with the requirement as the query.
    if (phase != Phase::Frontend) {
      runner.say(std::string(i18n::t(kRetrievalNoticeKey)));
      if (sources.source_hits) {
        // This has its own handler instead of fail_open because the rules must still be appended
        // when the search throws. A missing index likewise leaves `hits` empty.
        try {
          if (auto found = sources.source_hits(root, requirement, kRetrievalHits)) hits = std::move(*found);
        } catch (const std::exception&) {
          hits.clear();
        }
      }
    }
    append_block(system, brownfield_block(hits));
  }
  return system;
}

std::string with_goal_mode(std::string system, const AgentRunner& runner, const runtime::Runtime& runtime,
                           Phase phase) {
  if (!is_one_of(phase, {Phase::Frontend, Phase::Backend})) return system;
  // The value must be exactly "1"; an unset variable, "0" or "true" leaves the goal text on.
  if (const char* off = std::getenv("TOLVAR_NO_GOAL_MODE"); off && std::string_view(off) == "1") return system;

  const std::string slug = quality::resolve_slug(runner);
  const bool frontend = phase == Phase::Frontend;
  // Frontend is pointed at one document more than Backend, the uiux one; the architecture and
  // execution plan are named for both.
  const std::string documents =
      frontend ? fmt::format("output/{0}-uiux.md、output/{0}-architecture.md、output/{0}-execution-plan.md", slug)
               : fmt::format("output/{0}-architecture.md、output/{0}-execution-plan.md", slug);
  const std::string_view work = frontend ? "前端实现" : "后端实现";
  const std::string_view requirement = text::trim(runner.requirement);

  std::string goal;
  // Both forms carry the same requirement, documents and standard of done. Only the first opens
  // with "/goal", and it has to stay at the very start of the text for that to be its first word.
  if (runtime.capabilities().persistent_goal) {
    goal = fmt::format(
        "/goal 完成「{}」的{}。这是已经梳理拆解好的需求 —— 严格按 {} 里确认的设计与任务清单逐项落地。{}"
        "本阶段的全部任务做完、运行/构建与质量校验通过之前不要停下。\n\n",
        requirement, work, documents, kStandardOfDone);
  } else {
    goal = fmt::format(
        "这是一个多任务目标:完成「{}」的{}。严格按 {} 里的设计与任务清单**逐条**实现。{}"
        "做完每一项、运行/构建与质量校验通过之前不要停;声明完成前再核对一遍任务清单有没有遗漏。\n\n",
        requirement, work, documents, kStandardOfDone);
  }
  return goal + system;
}

std::string with_small_change_goal(std::string system, const AgentRunner& runner) {
  // The requirement is passed as a format argument, so braces in it are copied as they stand and
  // not read as placeholders.
  return fmt::format(
             "Make only this small change: \"{}\". Edit the files it touches in place and leave everything else as "
             "it is; add or update a test for it where the project has tests. Stop when the change works and the "
             "project's own tests pass.\n\n",
             text::trim(runner.requirement)) +
         system;
}

bool is_transient_failure(const runtime::RuntimeError& error) {
  // A time-out is recognised by its kind, so its wording does not matter; other kinds are judged
  // by their text alone.
  if (error.kind() == runtime::RuntimeError::Kind::Timeout) return true;
  // The needles are lower-case, and so must new ones be. "503 Service Unavailable" matches after
  // lowering, whichever part is found first.
  const std::string lower = text::to_lower_ascii(error.what());
  return std::any_of(kTransientNeedles.begin(), kTransientNeedles.end(),
                     [&](std::string_view needle) { return lower.find(needle) != std::string::npos; });
}

std::uint64_t backoff_delay_ms(std::uint64_t base_ms, unsigned attempt) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (base_ms == 0) return 0;
  // Shifting a 64-bit value by 64 or more is undefined, so such attempts use the maximum as
  // factor. The factor is never 0, which keeps the division below valid.
  const std::uint64_t factor = attempt >= 64 ? kMax : (std::uint64_t{1} << attempt);
  // Dividing first detects overflow without causing it. A base of 1000 gives 1000 for attempt 0
  // and 2000 for attempt 1.
  return base_ms > kMax / factor ? kMax : base_ms * factor;
}

std::vector<std::string> host_output_lines(std::string_view reply, std::size_t limit) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // `pos` may equal the size after a final newline; the search then finds none and the loop ends
  // on an empty line.
  while (lines.size() < limit && pos <= reply.size()) {
    const std::size_t nl = reply.find('\n', pos);
    std::string_view line = reply.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines do not use up the limit, and kept lines retain their indentation: "a\r\n\n b"
    // gives "a" and " b".
    if (!text::trim(line).empty()) lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::optional<std::string> run_phase_worker_with(std::string system, std::string user, const AgentRunner& runner,
                                                 const runtime::Runtime& runtime, Phase phase, std::stop_token stop,
                                                 const WorkerCallOptions& options) {
  // The clock is borrowed through a plain pointer, so a replaced one must outlive the call.
  const WaitClock& clock = options.clock ? *options.clock : steady_wait_clock();
  system = assemble_phase_system(std::move(system), runner, phase, options.sources);
  // The two directives exclude each other, and either one is added after the context blocks so
  // that it ends up in front of them.
  system = options.small_change ? with_small_change_goal(std::move(system), runner)
                                 : with_goal_mode(std::move(system), runner, runtime, phase);

  const std::string_view label = phase_progress_label(phase);
  const std::string phase_wire(state::phase_name(phase));
  const std::string family = runtime.runtime_flag() ? "openai" : "anthropic";
  const std::uint64_t base_ms = phases::retry_base_ms();

  // With three attempts there are at most two waits, of the base delay and twice that. The last
  // attempt cannot reach `continue`, so it returns from inside the loop.
  for (unsigned attempt = 0; attempt < kWorkerAttempts; ++attempt) {
    if (stop.stop_requested()) return std::nullopt;
    if (attempt == 0) runner.say(i18n::t_args("wait.first_attempt", {label}));

    const runtime::CompletionRequest request =
        phases::single_user_message_request(runner.model, {system, user}, phases::max_tokens_override(phase));
    // New for each attempt, so tool failures of a retried attempt are not mixed into the next. The
    // sink shares ownership and copies the listener, hence it does not depend on this loop's
    // variables.
    auto shared = std::make_shared<AttemptState>();
    const runtime::StreamSink sink = [shared, listener = runner.events](runtime::StreamEvent event) {
      shared->active.store(true);
      if (const auto* result = std::get_if<runtime::StreamEvent::ToolResult>(&event.value); result && !result->ok) {
        std::lock_guard lock(shared->mutex);
        shared->tool_failures.push_back(result->output);
      }
      // The event is moved away last, because `result` above points into it.
      listener.emit(events::Stream{std::move(event)});
    };
    // Reading and clearing the flag is one atomic step, so an event arriving around a tick is not
    // lost. With an event at 1 s, the tick at 3 s stays quiet; if silence follows, the one at 9 s
    // reports.
    const auto on_tick = [&](WaitClock::Clock::duration elapsed) {
      // Only a silent base gets a heartbeat: a stream event since the last tick says it is at work.
      if (shared->active.exchange(false)) return;
      runner.status(heartbeat_status(label, std::chrono::duration_cast<std::chrono::seconds>(elapsed)));
    };

    // At most one of these two gets set. Both stay empty when the watched call ends without a
    // result, which is handled below as "no reply".
    std::optional<runtime::CompletionResponse> response;
    std::optional<runtime::RuntimeError> failure;
    try {
      // The runtime call listens to the token that run_watched hands it, while the caller's `stop`
      // goes to run_watched itself.
      response = detail::run_watched<runtime::CompletionResponse>(
          [&](std::stop_token own) { return runtime.complete_streaming(request, sink, own); }, stop,
          kWorkerHeartbeat, on_tick, std::nullopt, clock);
    } catch (const runtime::RuntimeError& error) {
      failure = error;
    } catch (const std::exception& error) {
      // Other exceptions are wrapped so that they take the same path through retry check,
      // diagnosis and message as a runtime error.
      failure = runtime::RuntimeError::host_process(error.what());
    }
    // A stopped call ends here: nothing further is written or shown.
    if (stop.stop_requested()) return std::nullopt;
    runner.status(std::nullopt);
    // What the base did to the rules files during the call is noticed now.
    report_rules_changes(runner);

    if (response) {
      // A blank reply counts as a failure but is not retried. A full-disk message, if there is
      // one, replaces the general advice to redo the phase.
      if (text::trim(response->text).empty()) {
        state::log_warning(kLogTarget, "empty body", {{"runtime", family}});
        if (auto full = quality::full_disk_failure(runner.project_root)) {
          runner.say(std::move(*full));
          return std::nullopt;
        }
        const std::string redo = step_command(runner, state::NextStep::Redo, phase_wire);
        runner.say(i18n::t_args("diag.empty_body", {phase_wire, redo}));
        return std::nullopt;
      }
      for (auto& line : host_output_lines(response->text)) runner.events.emit(events::HostOutput{std::move(line), phase});
      std::vector<std::string> tool_failures;
      {
        // Copied under the lock because the sink owns a share of this state too; the recorder then
        // works on the copy without holding the mutex.
        std::lock_guard lock(shared->mutex);
        tool_failures = shared->tool_failures;
      }
      record_dev_errors_note_with(runner, tool_failures, options.dev_errors);
      state::append_usage_record(runner.backend, phase,
                                 runtime::saturating_sum({response->usage.input, response->usage.output}));
      // Moved out last, after the shown lines and the usage have been read. The caller gets the
      // full text, not just the lines shown.
      return std::move(response->text);
    }

    const std::string error_text = failure ? failure->what() : std::string("host process: no reply");
    const std::string diagnosis = diagnosis_text(runner, error_text, phase_wire);
    // Only a caught error can be retried; a call that ended with no reply goes straight to the
    // final message.
    if (failure && is_transient_failure(*failure) && attempt + 1 < kWorkerAttempts) {
      const std::uint64_t delay = backoff_delay_ms(base_ms, attempt);
      const std::string delay_text = std::to_string(delay);
      const std::string next_attempt = std::to_string(attempt + 2);
      const std::string limit = std::to_string(kWorkerAttempts);
      runner.say(i18n::t_args("diag.transient_retry",
                              {phase_wire, error_text, delay_text, next_attempt, limit, diagnosis}));
      // A stop during the wait ends the call without a further message.
      if (!back_off(delay, stop)) return std::nullopt;
      continue;
    }
    state::log_warning(kLogTarget, "runtime call failed", {{"runtime", family}, {"error", error_text}});
    // The error text is handed over as well here, unlike in the blank-reply case, where there is
    // none.
    if (auto full = quality::full_disk_failure(runner.project_root, error_text)) {
      runner.say(std::move(*full));
      return std::nullopt;
    }
    runner.say(i18n::t_args("diag.call_failed", {phase_wire, error_text, diagnosis}));
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> run_phase_worker(std::string system, std::string user, const AgentRunner& runner,
                                            const runtime::Runtime& runtime, Phase phase, std::stop_token stop) {
  return run_phase_worker_with(std::move(system), std::move(user), runner, runtime, phase, stop, WorkerCallOptions{});
}

}  // namespace tolvar::agent::pipeline
