/*
 * Examines the machine and one project and turns each finding into a row of name, detail and
 * state. In these checks a row fails only for an unwritable workspace or for bases that cannot be
 * used; other shortcomings are warnings. The base rows share one path: drivers are created, probed
 * in parallel into a list that keeps their order, and summarised twice from that list. File
 * queries use the `error_code` forms, so a missing or unreadable path becomes a plain "no" and not
 * an exception.
 */
#include "app/commands/doctor_checks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "agent/state/manifest.hpp"
#include "agent/state/user_config.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/road/base_readiness.hpp"
#include "app/commands/claude_hooks.hpp"
#include "app/commands/spec.hpp"
#include "app/user_locale.hpp"
#include "core/env.hpp"
#include "core/json/reader.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "host/base_floor.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "platform/parallel_for.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
using agent::state::kSpecVersion;

namespace {

// The order matters: probes keep it, and the first installed base in it is the one
// `summarize_bases` singles out.
constexpr std::string_view kBaseIds[] = {"claude-code", "codex", "opencode"};
constexpr std::string_view kDeployClis[] = {"vercel", "netlify", "wrangler"};
// Tried in this order by `check_claude_noninteractive_auth`; the first one set is the one named in
// the row.
constexpr const char* kClaudeCredentialVariables[] = {"CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_API_KEY",
                                                      "ANTHROPIC_AUTH_TOKEN",    "CLAUDE_CODE_USE_BEDROCK",
                                                      "CLAUDE_CODE_USE_VERTEX",  "CLAUDE_CODE_USE_FOUNDRY"};
// Must match the endings that `is_tolvar_hook_command` accepts: `hook_program` cuts one of them
// off to get at the program, and an ending unknown here would leave the whole command as the
// program.
constexpr std::string_view kHookSuffixes[] = {"hook pre-write", "hook pre-bash", "hook tool-audit"};
// Upper bound on the bases probed at the same time; `probe_bases` works through longer lists in
// groups of this size.
constexpr std::size_t kProbeGroupSize = 5;

DoctorCheck pass(std::string_view name, std::string detail) {
  return {std::string(name), std::move(detail), kCheckPass};
}
DoctorCheck warn(std::string_view name, std::string detail) {
  return {std::string(name), std::move(detail), kCheckWarn};
}

std::string doctor_shown(const fs::path& path) { return path.string(); }

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

// The document, or the reader's error text ("… at line L column C").
std::variant<json::Value, std::string> parse_json(std::string_view text) {
  // Reader exceptions end here, so callers branch on the variant: a string means the text was not
  // usable JSON.
  try {
    json::JsonReader reader(text);
    json::Value value = reader.read_any();
    reader.finish();
    return value;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

using json::member;

// The number of members of the object `name` of `document`; 0 otherwise.
std::size_t object_member_count(const json::Value& document, std::string_view name) {
  const json::Value* found = member(document, name);
  return found && found->is_object() ? found->size() : 0;
}

// Follows symbolic links, so a link to a regular file counts. An error, such as a missing path or
// a directory without access, gives false.
bool is_regular_file_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_directory_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string system_error_text(int error) { return std::generic_category().message(error); }

// Creates or truncates the probe, writes "ok", flushes it to disk and
// deletes it; the error text of the first step that fails. A link in the
// probe's place is refused rather than followed, so the check never
// truncates a file elsewhere, and a FIFO there cannot block the open.
std::optional<std::string> write_and_delete_probe(const fs::path& probe) {
  // With these flags a symbolic link as the last component fails with ELOOP, and a FIFO without a
  // reader fails with ENXIO where a plain open would wait. Links in the directories above the
  // probe are still followed. A failed open returns before the unlink, so whatever occupies the
  // name stays.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return system_error_text(errno);
  std::optional<std::string> failure;
  constexpr std::string_view kContent = "ok";
  std::size_t written = 0;
  while (!failure && written < kContent.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from `written`; an interrupted
    // call is repeated. A result of 0 sets no errno and is reported as EIO, which also keeps the
    // loop from spinning.
    const ssize_t n = ::write(fd, kContent.data() + written, kContent.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = system_error_text(n < 0 ? errno : EIO);
    else written += static_cast<std::size_t>(n);
  }
  // Errors that the system delays, such as a full quota, may surface only at fsync or close, so
  // both are checked. `failure` keeps the first error; close and unlink run regardless.
  if (!failure && ::fsync(fd) != 0) failure = system_error_text(errno);
  if (::close(fd) != 0 && !failure) failure = system_error_text(errno);
  // The probe goes whatever failed: a full disk must not leave it behind.
  if (::unlink(probe.c_str()) != 0 && !failure) failure = system_error_text(errno);
  return failure;
}

// Turns an exception from a driver into a `Failed` outcome, so that one broken base becomes an
// entry in the unhealthy list and does not end the probing of the others.
host::ProbeOutcome probe_guarded(const host::HostDriver& driver) {
  try {
    return driver.probe();
  } catch (const std::exception& e) {
    return {host::ProbeOutcome::Failed{e.what()}};
  } catch (...) {
    return {host::ProbeOutcome::Failed{"unknown failure"}};
  }
}

// A table cell holds one line: line breaks become spaces.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  return fmt::format("{}", fmt::join(items, separator));
}

// The program part of a hook command: the trimmed command without the
// trailing "hook <check>" and the white space before it. No quotes are removed.
std::string_view hook_program(std::string_view command) {
  // "/opt/bin/tolvar hook pre-write" gives "/opt/bin/tolvar". A command with none of the endings
  // is returned whole, apart from the trimming. The result is a view into `command`, which has to
  // outlive it.
  const std::string_view trimmed = text::trim(command);
  for (std::string_view suffix : kHookSuffixes)
    if (trimmed.ends_with(suffix)) return text::trim_end(trimmed.substr(0, trimmed.size() - suffix.size()));
  return trimmed;
}

bool hook_program_resolves(std::string_view program) {
  if (program.empty()) return false;
  const fs::path path{std::string(program)};
  // An absolute path, or text with a backslash as in a Windows path, is tested as a file. Other
  // text, such as a bare "tolvar", is looked up on PATH.
  if (program.find('\\') != std::string_view::npos || path.is_absolute()) return is_regular_file_followed(path);
  return exe_on_path(program);
}

// The first command of `hooks.PreToolUse[*].hooks[*].command`, in document
// order, that is one of the system's hook commands.
std::optional<std::string> registered_hook_command(const json::Value& settings) {
  // Members of an unexpected type are skipped at every level, because the user may have put other
  // things in this file. `PostToolUse` is not searched, so a file with a hook only there counts as
  // unregistered.
  const json::Value* hooks = member(settings, "hooks");
  const json::Value* pre = hooks ? member(*hooks, "PreToolUse") : nullptr;
  if (!pre || !pre->is_array()) return std::nullopt;
  for (const json::Value& group : *pre) {
    const json::Value* inner = member(group, "hooks");
    if (!inner || !inner->is_array()) continue;
    for (const json::Value& hook : *inner) {
      const json::Value* command = member(hook, "command");
      if (!command || !command->is_string()) continue;
      const auto& text = command->get_ref<const std::string&>();
      if (is_tolvar_hook_command(text, std::nullopt)) return text;
    }
  }
  return std::nullopt;
}

// The first entry of `dir`, in listing order, whose valid UTF-8 name
// contains "delivery-notes".
std::optional<fs::path> find_delivery_notes(const fs::path& dir) {
  std::error_code ec;
  // A missing directory sets `ec` and the loop does not start; an error while advancing ends it.
  // The order of a directory listing is unspecified, so with several matching names which one is
  // returned is not fixed.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (text::is_valid_utf8(name) && name.find("delivery-notes") != std::string::npos) return it->path();
  }
  return std::nullopt;
}

// Links to directories are counted too. A directory that does not exist gives 0, which
// `check_ecosystem` takes as no skills.
std::size_t count_directories(const fs::path& dir) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (is_directory_followed(it->path())) ++count;
  return count;
}

}  // namespace

bool exe_on_path(std::string_view name) { return platform::find_on_path(name).has_value(); }

DoctorCheck check_binary_identity() {
  return pass(i18n::t("doctor.row.binary"), i18n::t_args("doctor.check.binary", {kVersion, kSpecVersion}));
}

// Looks for the version text anywhere in the document. Its absence is a warning, and both rows
// show the size in bytes.
DoctorCheck check_embedded_spec(std::string_view document) {
  const std::string_view name = i18n::t("doctor.row.embedded_spec");
  if (document.find(kSpecVersion) != std::string_view::npos)
    return pass(name, i18n::t_args("doctor.check.spec_marker", {std::to_string(document.size())}));
  return warn(name, i18n::t_args("doctor.check.spec_no_marker", {std::to_string(document.size())}));
}

// Tests by really writing, since permission bits alone do not show a read-only mount or a full
// disk. The failed row carries the system's message and the root.
DoctorCheck check_workspace_writable(const fs::path& root) {
  const std::string_view name = i18n::t("doctor.row.workspace");
  if (const auto failure = write_and_delete_probe(root / kDoctorProbeFile))
    return {std::string(name), fmt::format("{} ({})", *failure, doctor_shown(root)), kCheckFail};
  return pass(name, i18n::t_args("doctor.check.workspace_ok", {doctor_shown(root)}));
}

// The version has to be equal to this program's: an older and a newer manifest both give the
// warning that names the two versions.
DoctorCheck check_manifest(const fs::path& root) {
  const std::string_view name = i18n::t("doctor.row.manifest");
  const auto manifest = agent::state::load_manifest(root);
  if (!manifest) return warn(name, std::string(i18n::t("doctor.check.manifest_missing")));
  if (manifest->version == kSpecVersion)
    return pass(name, i18n::t_args("doctor.check.manifest_ok", {agent::state::spec_level_name(manifest->level),
                                                                  agent::state::spec_profile_name(manifest->profile)}));
  return warn(name, i18n::t_args("doctor.check.manifest_version", {manifest->version, kSpecVersion}));
}

std::vector<BaseProbe> probe_bases(const std::vector<const host::HostDriver*>& drivers) {
  // Sized before the threads start, so each callback writes its own element and the vector does
  // not reallocate under them. Results stay in driver order whatever finishes first.
  std::vector<BaseProbe> probes(drivers.size());
  for (std::size_t start = 0; start < drivers.size(); start += kProbeGroupSize) {
    // Seven drivers would run as a group of 5 from index 0 and a group of 2 from index 5.
    const std::size_t count = std::min(kProbeGroupSize, drivers.size() - start);
    platform::parallel_for(count, count, [&](std::size_t i) {
      const host::HostDriver& driver = *drivers[start + i];
      BaseProbe& probe = probes[start + i];
      probe = BaseProbe(driver.id(), probe_guarded(driver));
      // Readiness is examined for installed bases only. For the others the field keeps its initial
      // value, so a reader has to test the outcome before trusting it.
      if (const auto* installed = std::get_if<host::ProbeOutcome::Installed>(&probe.outcome.value)) {
        const std::chrono::seconds bound = host::first_answer_timeout();
        probe.readiness = host::check_readiness(driver, installed->auth, bound);
        if (agent::road::blocks_run(probe.readiness))
          probe.not_ready = agent::road::not_ready_text(driver, probe.readiness, bound);
      }
    });
  }
  return probes;
}

// Passes as soon as one base is installed; bases whose probe failed are then added to the detail.
// With none installed the row is a warning, even if some were found but failed. An outcome that is
// neither installed nor failed is not listed.
DoctorCheck summarize_bases(const std::vector<BaseProbe>& probes) {
  const std::string_view name = i18n::t("doctor.row.bases");
  std::vector<std::string> detected, unhealthy;
  for (const BaseProbe& probe : probes) {
    if (std::holds_alternative<host::ProbeOutcome::Installed>(probe.outcome.value)) detected.push_back(probe.id);
    else if (std::holds_alternative<host::ProbeOutcome::Failed>(probe.outcome.value)) unhealthy.push_back(probe.id);
  }
  if (!detected.empty()) {
    std::string detail = i18n::t_args("doctor.check.bases_found",
                                      {std::to_string(detected.size()), joined(detected, ", "), detected.front()});
    if (!unhealthy.empty()) detail += i18n::t_args("doctor.check.bases_unhealthy", {joined(unhealthy, ", ")});
    return pass(name, std::move(detail));
  }
  std::string detail(i18n::t("doctor.check.bases_none"));
  if (!unhealthy.empty()) detail += i18n::t_args("doctor.check.bases_silent", {joined(unhealthy, ", ")});
  return warn(name, std::move(detail));
}

namespace {

// How a ready base came to be ready: its login, or a short call it answered.
std::string_view ready_key(host::AuthStatus auth) {
  // `NoAnswer` is about the login status query, not the base: such a base has its own text here
  // because it was still found ready.
  if (auth == host::AuthStatus::LoggedIn) return "doctor.check.ready_logged_in";
  if (auth == host::AuthStatus::NoAnswer) return "doctor.check.ready_status_silent";
  return "doctor.check.ready_answered";
}

}  // namespace

// Sorts the installed bases into ready, unchecked and failed, then grades the row. With no
// failures it passes if all were ready and warns if one was unchecked. With failures it is a fail
// when the chosen base is among them or when no base is ready, else a warning.
DoctorCheck summarize_readiness(const std::vector<BaseProbe>& probes, const std::optional<std::string>& chosen) {
  const std::string_view name = i18n::t("doctor.row.base_ready");
  std::vector<std::string> ready, unchecked, failed;
  bool chosen_failed = false;
  for (const BaseProbe& probe : probes) {
    if (!std::holds_alternative<host::ProbeOutcome::Installed>(probe.outcome.value)) continue;
    switch (probe.readiness.state) {
      case host::Readiness::Ready:
        ready.push_back(i18n::t_args(ready_key(probe.readiness.auth), {probe.id}));
        break;
      case host::Readiness::Unchecked:
      case host::Readiness::Cancelled:  // never asked of the doctor's probes; not checked either way
        unchecked.push_back(i18n::t_args("doctor.check.ready_unchecked", {probe.id}));
        break;
      case host::Readiness::Refused:
      case host::Readiness::NoAnswer:
        // The explanation may span several lines and has to fit one table cell, so its line breaks
        // are replaced.
        failed.push_back(probe.id + ": " + one_line(probe.not_ready));
        if (chosen && *chosen == probe.id) chosen_failed = true;
        break;
    }
  }
  // Ready bases come first, then the unchecked ones; both are shown as usable, but only `ready`
  // counts in the grading below.
  std::vector<std::string> usable = ready;
  usable.insert(usable.end(), unchecked.begin(), unchecked.end());
  if (failed.empty() && usable.empty()) return warn(name, std::string(i18n::t("doctor.check.ready_none")));
  if (failed.empty()) {
    // A base whose login could not be read was not checked: never a pass.
    std::string detail = i18n::t_args("doctor.check.ready_ok", {joined(usable, ", ")});
    return unchecked.empty() ? pass(name, std::move(detail)) : warn(name, std::move(detail));
  }
  std::string detail = i18n::t_args("doctor.check.ready_failed", {joined(failed, "; ")});
  if (!usable.empty()) detail += i18n::t_args("doctor.check.ready_others", {joined(usable, ", ")});
  // With claude-code ready and codex refused, the row fails if codex is the chosen base and warns
  // if claude-code is. With one base refused and another unchecked it fails, since `ready` is
  // empty.
  const bool fails = chosen_failed || ready.empty();
  return {std::string(name), std::move(detail), fails ? kCheckFail : kCheckWarn};
}

namespace {

std::vector<BaseProbe> probe_known_bases() {
  // Owns the drivers until the probing is over; `probe_bases` gets bare pointers into them. An id
  // for which the factory has no driver is left out.
  std::vector<std::unique_ptr<host::HostDriver>> owned;
  for (std::string_view id : kBaseIds)
    if (auto driver = host::driver_for(id)) owned.push_back(std::move(driver));
  std::vector<const host::HostDriver*> drivers;
  for (const auto& driver : owned) drivers.push_back(driver.get());
  return probe_bases(drivers);
}

}  // namespace

DoctorCheck check_ai_backends() { return summarize_bases(probe_known_bases()); }

// Probes once and feeds both rows, so they cannot contradict each other and the bases are not
// asked twice. The readiness row also needs the base chosen in the user's configuration.
std::vector<DoctorCheck> check_bases() {
  const std::vector<BaseProbe> probes = probe_known_bases();
  return {summarize_bases(probes), summarize_readiness(probes, agent::state::load_user_config().backend)};
}

// Matters only when claude-code is the configured base; with another or none the row passes.
// Otherwise one credential variable has to be set.
DoctorCheck check_claude_noninteractive_auth() {
  const std::string_view name = i18n::t("doctor.row.claude_auth");
  const agent::state::UserConfig config = agent::state::load_user_config();
  if (!config.backend) return pass(name, std::string(i18n::t("doctor.check.auth_no_backend")));
  if (*config.backend != "claude-code")
    return pass(name, i18n::t_args("doctor.check.auth_other_backend", {*config.backend}));
  for (const char* variable : kClaudeCredentialVariables) {
    // Only the presence of a credential is tested; its value is never shown.
    const auto value = env::get(variable);
    // A variable holding only white space counts as not set. The row names the variable found.
    if (value && !is_blank(*value))
      return pass(name, i18n::t_args("doctor.check.auth_set", {variable}));
  }
  return warn(name, std::string(i18n::t("doctor.check.auth_missing")));
}

DoctorCheck check_git() {
  const std::string_view name = i18n::t("doctor.row.git");
  if (exe_on_path("git")) return pass(name, std::string(i18n::t("doctor.check.git_ok")));
  return warn(name, std::string(i18n::t("doctor.check.git_missing")));
}

// An unreadable or malformed file is the one case that warns. The file test after it merely
// separates a configuration that exists from none at all, and both pass.
DoctorCheck check_user_config() {
  const std::string_view name = i18n::t("doctor.row.user_config");
  const fs::path path = agent::state::user_config_path();
  const auto read = agent::state::read_user_config_strict(path);
  if (const auto* error = std::get_if<std::string>(&read))
    return warn(name, i18n::t_args("doctor.check.config_corrupt", {*error, doctor_shown(path)}));
  if (is_regular_file_followed(path)) return pass(name, i18n::t_args("doctor.check.config_ok", {doctor_shown(path)}));
  return pass(name, std::string(i18n::t("doctor.check.config_none")));
}

// Informational, so it passes in every case: the row tells which language is in use and where the
// choice came from.
DoctorCheck check_interface_language() {
  const std::string_view name = i18n::t("doctor.row.language");
  const i18n::LocaleChoice choice = resolve_user_locale();
  const std::string code(i18n::code(i18n::current_lang()));
  switch (choice.source) {
    case i18n::LocaleSource::Config:
      return pass(name, i18n::t_args("doctor.lang_config", {code, choice.detail, doctor_shown(agent::state::user_config_path())}));
    case i18n::LocaleSource::Environment:
      return pass(name, i18n::t_args("doctor.lang_env", {code, choice.detail}));
    case i18n::LocaleSource::Default:
      break;
  }
  // On the default, an empty detail means no locale was given; otherwise it holds the locale that
  // was not recognised, which is shown.
  const std::string why = choice.detail.empty() ? std::string(i18n::t("doctor.lang_no_locale"))
                                                : i18n::t_args("doctor.lang_unknown_locale", {choice.detail});
  return pass(name, i18n::t_args("doctor.lang_default", {code, why}));
}

// No settings file means hooks were not set up, which passes. Once the file exists, each step must
// succeed in turn: readable, valid JSON, a system hook registered, and its program still found.
// The first that does not gives the warning.
DoctorCheck check_claude_hook(const fs::path& root) {
  const std::string_view name = i18n::t("doctor.row.claude_hook");
  const fs::path settings = root / ".claude" / "settings.json";
  if (!is_regular_file_followed(settings))
    return pass(name, std::string(i18n::t("doctor.check.hook_none")));
  const auto content = files::read_regular_text(settings);
  if (!content) return warn(name, std::string(i18n::t("doctor.check.hook_unreadable")));
  const auto parsed = parse_json(*content);
  const auto* document = std::get_if<json::Value>(&parsed);
  if (!document)
    return warn(name, std::string(i18n::t("doctor.check.hook_bad_json")));
  const auto command = registered_hook_command(*document);
  if (!command)
    return warn(name, std::string(i18n::t("doctor.check.hook_unregistered")));
  if (hook_program_resolves(hook_program(*command)))
    return pass(name, std::string(i18n::t("doctor.check.hook_ok")));
  return warn(name, std::string(i18n::t("doctor.check.hook_stale")));
}

// Passes only with the kernel status. The two warnings differ by whether `landlock` is reported,
// and both carry the host's reason.
DoctorCheck check_base_floor() {
  const std::string_view name = i18n::t("doctor.row.floor");
  const host::BaseFloorStatus status = host::base_floor_status();
  if (status.kernel)
    return pass(name, std::string(i18n::t("doctor.check.floor_kernel")));
  return warn(name, i18n::t_args(status.landlock ? "doctor.check.floor_landlock" : "doctor.check.floor_checking",
                                 {status.reason}));
}

// Looks at the text between the first heading and its next occurrence, or the end, and stops at
// another "## " heading. A section with "_(exact command)_" alone gives false; a line "vercel
// --prod" below it gives true. A code fence line counts as content as well.
bool has_concrete_deploy_command(std::string_view notes) {
  constexpr std::string_view kHeading = "## Deploy command";
  const std::size_t first = notes.find(kHeading);
  if (first == std::string_view::npos) return false;
  std::string_view section = notes.substr(first + kHeading.size());
  if (const std::size_t second = section.find(kHeading); second != std::string_view::npos)
    section = section.substr(0, second);
  std::size_t pos = 0;
  // The first line read is the rest of the heading line itself, which is blank when nothing
  // follows the heading and is then passed over.
  while (const auto line = text::next_line(section, pos)) {
    const std::string_view trimmed = text::trim(*line);
    if (trimmed.starts_with("## ")) break;
    // Placeholder lines such as "_(exact command …)_" are not a command.
    if (!trimmed.empty() && !trimmed.starts_with('_')) return true;
  }
  return false;
}

// Projects without an `output` directory or without delivery notes have not come this far and
// pass. After that a pass needs both a concrete command in the notes and a deploy tool on PATH;
// the detail reports on the two separately.
DoctorCheck check_deploy_readiness(const fs::path& root) {
  const std::string_view name = i18n::t("doctor.row.deploy");
  const fs::path output = root / "output";
  if (!is_directory_followed(output))
    return pass(name, std::string(i18n::t("doctor.check.deploy_no_run")));
  const auto notes_path = find_delivery_notes(output);
  if (!notes_path) return pass(name, std::string(i18n::t("doctor.check.deploy_not_reached")));
  // Notes that cannot be read are treated as empty, so they lead to the "no command" text and a
  // warning.
  const bool has_command = has_concrete_deploy_command(files::read_regular_text(*notes_path).value_or(std::string()));
  std::optional<std::string_view> cli;
  for (std::string_view candidate : kDeployClis) {
    if (exe_on_path(candidate)) {
      cli = candidate;
      break;
    }
  }
  std::string detail(i18n::t(has_command ? "doctor.check.deploy_command" : "doctor.check.deploy_no_command"));
  detail += ' ';
  detail += cli ? i18n::t_args("doctor.check.deploy_cli", {*cli}) : std::string(i18n::t("doctor.check.deploy_no_cli"));
  return has_command && cli ? pass(name, std::move(detail)) : warn(name, std::move(detail));
}

// Extensions are optional: a missing or blank file adds nothing, and neither does a valid one
// without entries. Invalid JSON in either file makes the row a warning, which still lists what
// works.
DoctorCheck check_ecosystem(const fs::path& root) {
  const std::string_view name = i18n::t("doctor.row.ecosystem");
  std::vector<std::string> working, problems;

  if (const auto mcp = files::read_regular_text(root / ".mcp.json"); mcp && !is_blank(*mcp)) {
    const auto parsed = parse_json(*mcp);
    // The branch for the error comes first, which is what allows the `std::get` of the value in
    // the next one.
    if (const auto* error = std::get_if<std::string>(&parsed))
      problems.push_back(i18n::t_args("doctor.check.mcp_invalid", {*error}));
    else if (const std::size_t n = object_member_count(std::get<json::Value>(parsed), "mcpServers"); n > 0)
      working.push_back(i18n::t_args("doctor.check.mcp_servers", {std::to_string(n)}));
  }

  if (const std::size_t n = count_directories(root / ".tolvar" / "skills"); n > 0)
    working.push_back(i18n::t_args("doctor.check.skills", {std::to_string(n)}));

  if (const auto knowledge = files::read_regular_text(root / ".tolvar" / "knowledge.json"); knowledge && !is_blank(*knowledge)) {
    const auto parsed = parse_json(*knowledge);
    if (const auto* error = std::get_if<std::string>(&parsed))
      problems.push_back(i18n::t_args("doctor.check.knowledge_corrupt", {*error}));
    else if (const std::size_t n = object_member_count(std::get<json::Value>(parsed), "entries"); n > 0)
      working.push_back(i18n::t_args("doctor.check.knowledge_sets", {std::to_string(n)}));
  }

  // One broken file outweighs any number of working extensions. With two MCP servers and a corrupt
  // knowledge file, the row warns about the file and then mentions the servers.
  if (!problems.empty()) {
    std::string detail = joined(problems, "; ");
    if (!working.empty()) detail += i18n::t_args("doctor.check.working", {joined(working, "; ")});
    return warn(name, std::move(detail));
  }
  if (!working.empty()) return pass(name, joined(working, "; "));
  return pass(name, std::string(i18n::t("doctor.check.no_extensions")));
}

}  // namespace tolvar::app::commands
