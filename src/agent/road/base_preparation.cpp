/*
 * Turns a backend id into a driver bound to the workspace, or throws with the text the user is to
 * see. The order carries meaning: workspace and sandbox mode are set before the probe, the probe's
 * auth result feeds the readiness check, and hooks are registered only after both. A requested
 * stop is looked for after each of these two waits and before its result is judged, so stopping is
 * not reported as a broken base. A driver handed over unprobed can be probed later, with the same
 * wording for a failure.
 */
#include "agent/road/base_preparation.hpp"

#include <chrono>
#include <ostream>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "agent/road/base_readiness.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "host/readiness.hpp"
#include "host/session/codex_settings.hpp"
#include "i18n/catalog.hpp"
#include "runtime/errors.hpp"

namespace tolvar::agent::road {

namespace fs = std::filesystem;

std::string debug_quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up is negative and would pass the `< 0x20` test
    // below; the cast lets UTF-8 text through unchanged.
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

void model_provider_notice(const state::ProjectConfig& config, std::ostream& err) {
  if (!config.model.provider) return;
  const std::string_view provider = text::trim(*config.model.provider);
  // A provider of blanks only is treated like none, without a warning.
  if (provider.empty()) return;
  err << fmt::format(
      "  [config] .tolvarrc [model] provider = {} is IGNORED — Tolvar owns no model endpoint and does not route "
      "models; the base CLI's own login/config decides which model runs. Configure the model in your base CLI "
      "(claude-code / codex / opencode), or remove [model] from .tolvarrc to silence this.\n",
      debug_quote(provider));
}

void apply_codex_sandbox_mode(const fs::path& root) {
  namespace codex = host::session::codex;
  // An override of blanks only counts as unset and is replaced.
  if (const auto current = codex::sandbox_override(); current && !text::trim(*current).empty()) return;
  const state::ProjectConfig config = state::load_project_config(root);
  // The configured text is parsed and the mode's own name stored, so the override does not carry
  // the raw spelling from the file.
  const auto mode = state::parse_sandbox_mode(config.codex.sandbox_mode);
  codex::set_sandbox_override(std::string(state::sandbox_mode_name(mode)));
}

std::string_view offline_label() { return i18n::t("run_line.label_offline"); }

namespace {

void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw runtime::RuntimeError::cancelled("the base preparation was stopped");
}

std::string unhealthy_text(std::string_view backend, const host::ProbeOutcome::Failed& failed) {
  return i18n::t_args("cmd_error.base_unhealthy", {backend, failed.message});
}

}  // namespace

PreparedBase prepare_base_driver(std::string_view backend, const fs::path& root, const BasePreparation& how,
                                 RoadStreams io, const BaseServices& services, std::stop_token stop) {
  std::unique_ptr<host::HostDriver> driver = services.driver_for(backend);
  if (!driver) throw Error(i18n::t_args(how.no_driver_key, {backend}));
  driver->set_workspace(root);
  if (backend == "codex") apply_codex_sandbox_mode(root);

  const host::ProbeOutcome probe = driver->probe_at_start(stop, how.version_report);
  // Before the outcome is read: a probe the user stopped failed for that reason alone.
  throw_if_stopped(stop);
  if (const auto* missing = std::get_if<host::ProbeOutcome::NotInstalled>(&probe.value)) {
    throw Error(i18n::t_args(how.not_found_key, {backend, missing->binary}));
  }
  if (const auto* failed = std::get_if<host::ProbeOutcome::Failed>(&probe.value)) {
    throw Error(unhealthy_text(backend, *failed));
  }
  // Both failing outcomes have thrown by now. Another alternative added to the variant would make
  // this `get` throw `std::bad_variant_access`, so it needs its own branch above.
  const auto& installed = std::get<host::ProbeOutcome::Installed>(probe.value);
  // Asked before the first turn: a base that cannot answer stops the run
  // here, in its own words, instead of leaving a turn waiting on it.
  const std::chrono::seconds bound = host::first_answer_timeout();
  // While the short call waits, what the base says of its connection is shown.
  const host::ReadinessOutcome ready =
      host::check_readiness(*driver, installed.auth, bound, stop, [&io](const std::string& said) {
        io.err << i18n::t_args("base_ready.notice", {said}) << "\n";
        // Flushed at once, since the readiness check may go on waiting after this line.
        io.err.flush();
      });
  throw_if_stopped(stop);
  if (blocks_run(ready)) throw Error(not_ready_text(*driver, ready, bound));
  // An empty version means the start did not learn it; the same test sets `probed` below, which
  // tells callers whether `refusal_after_all` still has a probe to make.
  if (installed.version.empty())
    io.out << i18n::t_args("run_line.backend_ready_unreported", {driver->display_name()}) << "\n";
  else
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
  // Built before the driver is moved out on the next line, as the pointer is null after that.
  prepared.label = i18n::t_args("run_line.label_base", {driver->display_name(), backend});
  prepared.driver = std::move(driver);
  prepared.probed = !installed.version.empty();
  return prepared;
}

// Only a failed probe gives a text; a program that is not installed gives none, like a healthy
// one. A probe cut short by `stop` may also come back as failed, so the text means something only
// while no stop was requested.
std::optional<std::string> refusal_after_all(const host::HostDriver& driver, std::string_view backend,
                                             std::stop_token stop) {
  const host::ProbeOutcome probe = driver.probe_at_start(stop, host::VersionReport::ByProbe);
  if (const auto* failed = std::get_if<host::ProbeOutcome::Failed>(&probe.value))
    return unhealthy_text(backend, *failed);
  return std::nullopt;
}

}  // namespace tolvar::agent::road
