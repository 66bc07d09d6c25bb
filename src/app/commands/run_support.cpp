#include "app/commands/run_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ostream>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/intake.hpp"
#include "agent/road/outcome.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/team/domain.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/base_readiness.hpp"
#include "app/commands/claude_hooks.hpp"
#include "app/commands/continue.hpp"
#include "app/confirm.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "host/factory.hpp"
#include "host/readiness.hpp"
#include "host/session/codex_settings.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
namespace events = agent::events;
using agent::pipeline::PipelineOutcome;
using agent::state::Gate;
using agent::state::Phase;

// --- before a base is driven ---------------------------------------------------

std::string debug_quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\0': quoted += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) quoted += fmt::format("\\u{{{:x}}}", byte);
        else quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

void model_provider_notice(const agent::state::ProjectConfig& config, std::ostream& err) {
  if (!config.model.provider) return;
  const std::string_view provider = text::trim(*config.model.provider);
  if (provider.empty()) return;
  err << fmt::format(
      "  [config] .tolvarrc [model] provider = {} is IGNORED — Tolvar owns no model endpoint and does not route "
      "models; the base CLI's own login/config decides which model runs. Configure the model in your base CLI "
      "(claude-code / codex / opencode), or remove [model] from .tolvarrc to silence this.\n",
      debug_quote(provider));
}

BaseServices default_base_services() {
  BaseServices services;
  services.driver_for = [](std::string_view backend) { return host::driver_for(backend); };
  // A refusal (the home directory) or an error leaves the run without the
  // real-time hook and without the hook line.
  services.ensure_claude_hooks = [](const fs::path& root) -> std::optional<fs::path> {
    const HookRegistration outcome = ensure_claude_hooks(root);
    if (const auto* written = std::get_if<HooksWritten>(&outcome)) return written->settings;
    return std::nullopt;
  };
  return services;
}

void apply_codex_sandbox_mode(const fs::path& root) {
  namespace codex = host::session::codex;
  if (const auto current = codex::sandbox_override(); current && !text::trim(*current).empty()) return;
  const agent::state::ProjectConfig config = agent::state::load_project_config(root);
  const auto mode = agent::state::parse_sandbox_mode(config.codex.sandbox_mode);
  codex::set_sandbox_override(std::string(agent::state::sandbox_mode_name(mode)));
}

std::string_view offline_label() { return i18n::t("run_line.label_offline"); }

PreparedBase prepare_base_driver(std::string_view backend, const fs::path& root, const BasePreparation& how,
                                 CommandStreams io, const BaseServices& services) {
  std::unique_ptr<host::HostDriver> driver = services.driver_for(backend);
  if (!driver) throw Error(i18n::t_args(how.no_driver_key, {backend}));
  driver->set_workspace(root);
  if (backend == "codex") apply_codex_sandbox_mode(root);

  const host::ProbeOutcome probe = driver->probe();
  if (const auto* missing = std::get_if<host::ProbeOutcome::NotInstalled>(&probe.value)) {
    throw Error(i18n::t_args(how.not_found_key, {backend, missing->binary}));
  }
  if (const auto* failed = std::get_if<host::ProbeOutcome::Failed>(&probe.value)) {
    throw Error(i18n::t_args("cmd_error.base_unhealthy", {backend, failed->message}));
  }
  const auto& installed = std::get<host::ProbeOutcome::Installed>(probe.value);
  // Asked before the first turn: a base that cannot answer stops the run
  // here, in its own words, instead of leaving a turn waiting on it.
  const std::chrono::seconds bound = host::first_answer_timeout();
  const host::ReadinessOutcome ready = host::check_readiness(*driver, installed.auth, bound);
  if (blocks_run(ready)) throw Error(not_ready_text(*driver, ready, bound));
  io.out << i18n::t_args("run_line.backend_ready", {driver->display_name(), installed.version}) << "\n";
  io.out.flush();

  if (backend == "claude-code") {
    std::optional<fs::path> settings;
    try {
      settings = services.ensure_claude_hooks(root);
    } catch (...) {
      settings.reset();  // the run goes on without the real-time hook
    }
    if (settings) io.err << i18n::t_args("run_line.hook_active", {settings->string()}) << "\n";
  }

  PreparedBase prepared;
  prepared.label = i18n::t_args("run_line.label_base", {driver->display_name(), backend});
  prepared.driver = std::move(driver);
  return prepared;
}

std::string shell_quoted(std::string_view text) {
  const bool bare = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:=@,+").find(c) != std::string_view::npos;
  });
  if (bare) return std::string(text);
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// --- a run paused here -----------------------------------------------------------

std::string forced_start_command(std::string_view verb, const StartWords& words) {
  std::string command = fmt::format("tolvar {} --force", verb);
  if (words.backend) command += fmt::format(" --backend {}", backend_arg_name(*words.backend));
  if (!words.slug.empty()) command += " --slug " + shell_quoted(words.slug);
  if (!words.mode.empty() && words.mode != "guarded") command += " --mode " + shell_quoted(words.mode);
  if (words.project_root) command += " --project-root " + shell_quoted(words.project_root->string());
  if (words.text.starts_with('-')) command += " --";
  return command + " " + shell_quoted(words.text);
}

PausedRunPolicy console_paused_run_policy(bool force) {
  PausedRunPolicy policy;
  policy.force = force;
  policy.interactive = ::isatty(STDIN_FILENO) == 1;
  policy.confirm = [](std::string_view question) { return confirm_yes_no(question); };
  return policy;
}

bool may_replace_paused_run(const fs::path& root, std::string_view restart_command, const PausedRunPolicy& policy,
                            CommandStreams io) {
  if (policy.force) return true;
  const auto state = agent::state::read_workflow_state(root);
  if (!state) return true;
  const auto gate = paused_gate(*state);
  if (!gate) return true;

  // The requirement's first line, shortened, names the run being abandoned.
  std::string_view requirement = text::trim(state->requirement);
  requirement = requirement.substr(0, requirement.find('\n'));
  const std::string shown_requirement = text::truncate_with_ellipsis(text::trim(requirement), 80);
  if (!policy.interactive) {
    throw Error(
        i18n::t_args("cmd_error.run_paused", {agent::state::gate_name(*gate), shown_requirement, restart_command}));
  }
  io.out << i18n::t_args("run_line.paused_run", {agent::state::gate_name(*gate), shown_requirement}) << "\n";
  io.out.flush();
  if (policy.confirm(i18n::t("run_line.abandon_question"))) return true;
  io.out << i18n::t("run_line.kept_paused") << "\n";
  io.out.flush();
  return false;
}

// --- documents edited by hand ----------------------------------------------------

std::string kept_user_copy_line(const fs::path& root, const agent::state::KeptUserCopy& kept) {
  const auto shown = [&](const fs::path& path) {
    const fs::path relative = path.lexically_relative(root);
    return relative.empty() ? path.string() : relative.string();
  };
  return i18n::t_args("docs.user_copy_kept", {shown(kept.document), shown(kept.copy)});
}

// --- the run id -------------------------------------------------------------------

namespace {

__extension__ typedef unsigned __int128 U128;

U128 make_u128(std::uint64_t high, std::uint64_t low) { return (static_cast<U128>(high) << 64) | low; }

std::atomic<std::uint64_t> g_run_id_counter{0};  // process-wide, lock-free; only ever incremented

}  // namespace

std::string format_run_id(std::uint64_t clock_high, std::uint64_t clock_low, std::uint64_t counter,
                          std::uint32_t pid) {
  U128 v = static_cast<U128>(counter) * static_cast<U128>(0x9e3779b97f4a7c15ULL);
  v ^= make_u128(clock_high, clock_low);
  v ^= static_cast<U128>(pid) << 64;
  v ^= v >> 47;
  v *= static_cast<U128>(0xd6e8feb86659fd93ULL);
  v ^= v >> 47;

  std::array<std::uint8_t, 16> octets{};
  for (int i = 15; i >= 0; --i) {
    octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0f) | 0x40);
  octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3f) | 0x80);

  std::string id;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += fmt::format("{:02x}", octets[i]);
  }
  return id;
}

std::string new_run_id() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const U128 clock = ns < 0 ? 0 : static_cast<U128>(ns);
  const std::uint64_t counter = g_run_id_counter.fetch_add(1);
  return format_run_id(static_cast<std::uint64_t>(clock >> 64), static_cast<std::uint64_t>(clock), counter,
                       static_cast<std::uint32_t>(::getpid()));
}

// --- the event pump ---------------------------------------------------------------

namespace {

std::string_view status_glyph(std::string_view status) {
  if (status == "done") return "✓";
  if (status == "active") return "~";
  if (status == "blocked") return "!";
  return " ";
}

std::string format_stream(const runtime::StreamEvent& event) {
  using runtime::StreamEvent;
  if (const auto* text = std::get_if<StreamEvent::Text>(&event.value)) return text->text;
  if (const auto* tool = std::get_if<StreamEvent::ToolUse>(&event.value))
    return fmt::format("  ● [{}] {}\n", tool->name, text::truncate_chars(tool->summary, 100));
  if (const auto* result = std::get_if<StreamEvent::ToolResult>(&event.value)) {
    const std::string_view head = text::trim(text::truncate_chars(result->output, 100));
    if (head.empty()) return {};
    // Output of several lines stays under its tag: each further line is
    // indented to where the first one's text starts.
    const std::string tag = fmt::format("    [{}] ", result->ok ? "ok" : "fail");
    std::string printed = tag;
    bool first = true;
    text::for_each_line(head, [&](std::string_view piece) {
      if (!first) printed += "\n" + std::string(tag.size(), ' ');
      printed += text::trim_end(piece);
      first = false;
    });
    return printed + "\n";
  }
  if (const auto* warning = std::get_if<StreamEvent::Warning>(&event.value))
    return fmt::format("  [warn] {}\n", warning->text);
  return {};
}

struct EventFormatter {
  EventStyle style;
  // The catalog text under `key`, filled, as one line of its own.
  static std::string line(std::string_view key, std::initializer_list<std::string_view> args) {
    return i18n::t_args(key, args) + "\n";
  }
  std::string operator()(const events::RunStarted& e) const { return line("run_line.pipeline_started", {e.slug}); }
  std::string operator()(const events::PhaseStarted& e) const {
    return line("run_line.phase", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::ArtifactWritten& e) const {
    return fmt::format("  [ok] {} → {}\n", agent::state::phase_name(e.phase), e.path);
  }
  std::string operator()(const events::PhaseCompleted& e) const {
    return line("run_line.phase_complete", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::GateOpened& e) const {
    if (style.gates_approved_automatically) return {};
    return "\n" + line("run_line.gate_opened", {agent::state::gate_name(e.gate)});
  }
  std::string operator()(const events::BlockComplete& e) const {
    return line("run_line.block_complete", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::VerifySkipped& e) const {
    return line("run_line.verify_skipped", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::VerifyPassed& e) const {
    return line("run_line.verify_ok", {agent::state::phase_name(e.phase), std::to_string(e.elapsed_ms)});
  }
  std::string operator()(const events::VerifyFailed& e) const {
    return line("run_line.verify_failed", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::HostOutput& e) const {
    return fmt::format("  │ [{}] {}\n", agent::state::phase_type_name(e.phase), e.line);
  }
  std::string operator()(const events::Log& e) const { return fmt::format("  {}\n", e.text); }
  std::string operator()(const events::Stream& e) const { return format_stream(e.event); }
  std::string operator()(const events::IntentDecided& e) const {
    const std::string team =
        e.team.empty() ? std::string() : i18n::t_args("run_line.intent_team", {fmt::format("{}", fmt::join(e.team, ", "))});
    return line("run_line.intent", {e.intent_class, e.depth, team, e.reason});
  }
  std::string operator()(const events::PlanPosted& e) const {
    std::string text = line("run_line.plan", {std::to_string(e.done), std::to_string(e.total)});
    for (std::size_t i = 0; i < e.steps.size(); ++i) {
      const std::string_view status = i < e.statuses.size() ? std::string_view(e.statuses[i]) : std::string_view();
      text += fmt::format("    [{}] {}\n", status_glyph(status), e.steps[i]);
    }
    return text;
  }
  std::string operator()(const events::PlanStepStatus& e) const {
    return fmt::format("  [{}] {} {}\n", status_glyph(e.status), e.id, e.title);
  }
  std::string operator()(const events::CriticVerdict& e) const {
    if (e.not_reviewed)
      return line("run_line.critic_not_reviewed", {e.role, agent::state::not_reviewed_text(*e.not_reviewed)});
    if (e.accepts) return line("run_line.critic_accepts", {e.role});
    std::string text = line("run_line.critic_must_fix", {e.role, std::to_string(e.blocking.size()),
                                                         e.blocking.empty() ? std::string_view() : e.blocking.front()});
    if (!e.remediation.empty()) {
      const std::string_view fix = text::trim(e.remediation.front());
      if (!fix.empty()) text += line("run_line.critic_fix", {fix});
    }
    return text;
  }
  // Token usage, verification started, subtask progress, status lines and the
  // rest show nothing on the command line.
  template <class Other>
  std::string operator()(const Other&) const {
    return {};
  }
};

}  // namespace

std::string format_engine_event(const events::EngineEvent& event, EventStyle style) {
  return std::visit(EventFormatter{style}, event);
}

EventPump::EventPump(std::ostream& err, EventStyle style)
    : channel_(std::make_shared<platform::Channel<events::EngineEvent>>()) {
  printer_ = std::jthread([channel = channel_, &err, style] {
    // The base's streamed text ends where it ends; the next line of another
    // kind starts on a line of its own instead of being glued to it.
    bool mid_line = false;
    while (auto event = channel->pop()) {
      const std::string line = format_engine_event(*event, style);
      if (line.empty()) continue;
      const bool streamed_text = std::holds_alternative<events::Stream>(*event) &&
                                 std::holds_alternative<runtime::StreamEvent::Text>(std::get<events::Stream>(*event).event.value);
      if (mid_line && !streamed_text && line.front() != '\n') err << '\n';
      err << line;
      err.flush();
      mid_line = line.back() != '\n';
    }
  });
}

EventPump::~EventPump() { finish(); }

events::EventSink EventPump::sink() const {
  // The sink keeps only a weak hold: a runner that outlives the pump drops its events.
  std::weak_ptr<platform::Channel<events::EngineEvent>> weak = channel_;
  return events::EventSink([weak](events::EngineEvent event) {
    if (const auto channel = weak.lock()) channel->push(std::move(event));
  });
}

void EventPump::finish() {
  channel_->close();
  if (printer_.joinable()) printer_.join();
}

std::unique_ptr<EventPump> spawn_event_pump(agent::pipeline::AgentRunner& runner, std::ostream& err,
                                            EventStyle style) {
  auto pump = std::make_unique<EventPump>(err, style);
  runner.events = pump->sink();
  return pump;
}

// --- the closing reports -----------------------------------------------------------

namespace {

std::string shown_path(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  if (!relative.empty() && path.is_absolute() == root.is_absolute()) {
    const auto first = relative.begin();
    if (first != relative.end() && *first != ".." && relative != ".") return relative.string();
  }
  return path.string();
}

void print_head(std::ostream& out, const fs::path& root, std::string_view label, std::string_view headline) {
  out << "Tolvar — " << headline << i18n::t("run_end.full_stop") << "\n";
  out << i18n::t_args("run_end.workspace", {root.string()}) << "\n";
  out << i18n::t_args("run_end.runtime", {label}) << "\n";
}

void print_artifacts(std::ostream& out, const fs::path& root, const PipelineOutcome& outcome) {
  std::vector<std::string> shown;
  for (const auto& group : outcome.outcomes) {
    for (const auto& artifact : group.artifacts) shown.push_back(shown_path(root, artifact));
  }
  // A heading over nothing reads as a list that failed to print.
  if (shown.empty()) {
    out << i18n::t("run_end.no_artifacts") << "\n";
    return;
  }
  out << i18n::t("run_end.artifacts") << "\n";
  for (const std::string& path : shown) out << fmt::format("    - {}\n", path);
}

std::string summary_headline(const PipelineOutcome& outcome, const std::optional<RunOutcome>& ending) {
  if (outcome.gate) return std::string(i18n::t("run_end.paused"));
  if (ending) return agent::road::outcome_headline(*ending);
  // No ending record: nothing judged this run, so it is not called complete.
  return std::string(i18n::t("road.headline_not_checked"));
}

// Whether the clarify step left questions to answer in `output/<slug>-clarify.md`.
bool has_clarify_questions(const fs::path& root, std::string_view slug) {
  const auto text = files::read_regular_text(root / "output" / (std::string(slug) + "-clarify.md"));
  return text && !text::trim(*text).empty();
}

std::string recorded_slug(const fs::path& root) {
  const auto state = agent::state::read_workflow_state(root);
  return state ? state->slug : std::string();
}

void print_gate_next_steps(std::ostream& out, const fs::path& root, Gate gate, std::string_view slug) {
  switch (gate) {
    case Gate::Clarify: {
      const std::string name = slug.empty() ? recorded_slug(root) : std::string(slug);
      if (!name.empty() && has_clarify_questions(root, name)) {
        // The answers are read from their own file when the gate is approved.
        // Both placeholders are the slug, so the texts may name the files in either order.
        out << "\n" << i18n::t_args("run_end.clarify_answer", {name, name}) << "\n";
        out << i18n::t("run_end.clarify_continue") << "\n" << i18n::t("run_end.clarify_revise") << "\n";
        return;
      }
      out << "\n" << i18n::t("run_end.no_questions") << "\n";
      out << i18n::t("run_end.no_questions_continue") << "\n" << i18n::t("run_end.no_questions_revise") << "\n";
      return;
    }
    case Gate::DocsConfirm:
      out << "\n" << i18n::t("run_end.docs_review") << "\n";
      out << i18n::t("run_end.docs_continue") << "\n" << i18n::t("run_end.gate_revise") << "\n";
      return;
    case Gate::PreviewConfirm:
      out << "\n" << i18n::t("run_end.preview_review") << "\n";
      out << i18n::t("run_end.preview_continue") << "\n" << i18n::t("run_end.gate_revise") << "\n";
      return;
  }
}

void print_next_steps(std::ostream& out, const fs::path& root, const PipelineOutcome& outcome,
                      const std::optional<RunOutcome>& ending, std::string_view slug) {
  if (outcome.gate) {
    print_gate_next_steps(out, root, *outcome.gate, slug);
    return;
  }
  if (ending) print_outcome_lines(out, *ending);
}

}  // namespace

void print_outcome_lines(std::ostream& out, const RunOutcome& ending) {
  out << "\n";
  for (const std::string& line : agent::road::outcome_lines(ending)) out << line << "\n";
}

void settle_run(const RunOutcome& ending, std::string_view command) {
  if (const auto failure = agent::road::outcome_error(ending, command)) throw Error(*failure);
}

void print_run_summary(std::ostream& out, const fs::path& root, std::string_view label,
                       const PipelineOutcome& outcome, const std::optional<RunOutcome>& ending,
                       std::string_view slug) {
  print_head(out, root, label, summary_headline(outcome, ending));
  if (outcome.gate == Gate::Clarify) {
    // The clarify gate stands before research: research has not run yet.
    out << i18n::t_args("run_end.paused_before",
                        {agent::state::gate_name(Gate::Clarify), agent::state::phase_name(outcome.phase)})
        << "\n";
  } else {
    out << i18n::t_args("run_end.final_phase_gate",
                        {agent::state::phase_name(outcome.phase),
                         outcome.gate ? agent::state::gate_name(*outcome.gate) : i18n::t("run_end.no_gate")})
        << "\n";
  }
  print_artifacts(out, root, outcome);
  print_next_steps(out, root, outcome, ending, slug);
  out.flush();
}

void print_workspace_summary(std::ostream& out, const fs::path& root, std::string_view label,
                             std::string_view headline, const PipelineOutcome& outcome,
                             const std::optional<RunOutcome>& ending) {
  // A lane whose gate did not pass is not complete, whatever its caller calls it.
  const bool passed = !ending || ending->passed();
  print_head(out, root, label, passed ? std::string(headline) : agent::road::outcome_headline(*ending));
  out << i18n::t_args("run_end.final_phase", {agent::state::phase_name(outcome.phase)}) << "\n";
  print_artifacts(out, root, outcome);
  if (!passed) print_outcome_lines(out, *ending);
  out.flush();
}

void print_workspace_summary(std::ostream& out, const fs::path& root, std::string_view label,
                             std::string_view headline, const PipelineOutcome& outcome) {
  std::optional<RunOutcome> ending;
  if (outcome.quality) ending = agent::road::gate_outcome(*outcome.quality, false);
  print_workspace_summary(out, root, label, headline, outcome, ending);
}

bool is_documents_lane_end(const PipelineOutcome& outcome) {
  return !outcome.gate && outcome.phase == Phase::DocsConfirm;
}

namespace {

// A lane that ended without delivering: the documents lane, or one that
// skipped the delivery phase and wrote no proof pack.
bool is_lean_lane_end(const PipelineOutcome& outcome) {
  return is_documents_lane_end(outcome) || (!outcome.gate && outcome.delivery_skipped);
}

}  // namespace

void print_recorded_next_steps(std::ostream& out, const fs::path& root) {
  const auto state = agent::state::read_workflow_state(root);
  if (!state) return;
  if (const auto gate = paused_gate(*state)) {
    out << "\n" << i18n::t_args("run_end.still_waits", {agent::state::gate_name(*gate)});
    print_gate_next_steps(out, root, *gate, state->slug);
    out.flush();
    return;
  }
  if (is_complete_run(*state)) {
    const std::string_view report =
        agent::state::next_step_command(agent::state::NextStep::RefreshReport, agent::state::StepForm::Shell);
    out << "\n" << i18n::t("run_end.nothing_to_continue") << "\n" << i18n::t_args("run_end.refresh_report", {report})
        << "\n";
    out.flush();
    return;
  }
  std::ostringstream ignored;
  try {
    (void)approve_active_gate(*state, ignored);
  } catch (const std::exception&) {
    return;  // `continue` could not pick this run up: no step to offer
  }
  out << "\n" << i18n::t_args("run_end.stopped_inside", {state->phase}) << "\n  "
      << agent::state::next_step_command(agent::state::NextStep::Continue, agent::state::StepForm::Shell) << "\n";
  out.flush();
}

void print_runner_report(std::ostream& out, const fs::path& root, std::string_view label,
                         const PipelineOutcome& outcome, const std::optional<RunOutcome>& ending,
                         std::string_view slug) {
  if (is_lean_lane_end(outcome)) {
    print_workspace_summary(out, root, label, i18n::t("continuous.lean_complete"), outcome, ending);
    return;
  }
  print_run_summary(out, root, label, outcome, ending, slug);
}

void print_continuous_outcome(std::ostream& out, const fs::path& root, std::string_view label,
                              std::string_view requirement, const BlockOutcome& outcome,
                              const std::optional<RunOutcome>& ending) {
  const std::vector<Phase> lane = agent::team::classify_domain(requirement).phases;
  if (const auto* stopped = std::get_if<block_outcome::Stopped>(&outcome)) {
    out << i18n::t_args("continuous.hardstop_report", {stopped->reason}) << "\n";
    out << i18n::t_args("run_end.workspace", {root.string()}) << "\n";
    out << i18n::t_args("run_end.runtime", {label}) << "\n";
    if (ending) print_outcome_lines(out, *ending);
    out.flush();
    return;
  }
  PipelineOutcome shown;
  if (std::holds_alternative<block_outcome::PlanSkipped>(outcome)) {
    // Nothing was built or delivered: the workspace as it stands, at the
    // phase the run last recorded.
    if (const auto recorded = agent::state::read_workflow_state(root)) {
      if (const auto phase = agent::state::phase_from_name(recorded->phase)) shown.phase = *phase;
    }
    std::string headline(i18n::t("continuous.plan_mode_skip"));
    // The head line ends in its own full stop.
    if (headline.ends_with("。")) headline.resize(headline.size() - std::string_view("。").size());
    else if (headline.ends_with('.')) headline.pop_back();
    print_workspace_summary(out, root, label, headline, shown);
    return;
  }
  if (const auto* paused = std::get_if<block_outcome::Paused>(&outcome)) {
    shown.gate = paused->gate;
    shown.phase = paused->gate == Gate::Clarify       ? Phase::Research
                  : paused->gate == Gate::DocsConfirm ? Phase::DocsConfirm
                                                      : Phase::PreviewConfirm;
    print_run_summary(out, root, label, shown, std::nullopt);
    return;
  }
  shown.phase = lane.empty() ? Phase::Delivery : lane.back();
  if (const auto* finished = std::get_if<block_outcome::LaneFinished>(&outcome)) shown.quality = finished->quality;
  const bool delivers = lane.empty() || std::find(lane.begin(), lane.end(), Phase::Delivery) != lane.end();
  if (!delivers) {
    print_workspace_summary(out, root, label, i18n::t("continuous.lean_complete"), shown, ending);
    return;
  }
  print_run_summary(out, root, label, shown, ending);
}

// --- the recorded run --------------------------------------------------------------

std::string recorded_requirement(std::string_view text) {
  if (text::trim(text).empty()) {
    throw Error(std::string(i18n::t("cmd_error.no_requirement")));
  }
  return std::string(text);
}

}  // namespace tolvar::app::commands
