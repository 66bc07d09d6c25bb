/*
 * Changes session settings and reports the outcome in the transcript; the handlers return none(),
 * so no work is started. The tier, sandbox and language commands share one shape: an empty
 * argument shows the current value, an unknown one changes nothing, and a known one is applied and
 * then confirmed. The trust tier is set on the App alone, whereas the sandbox and the language are
 * also written to configuration. A write that fails is reported, but the session keeps the new
 * value.
 */
#include "tui/commands/trust_commands.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>

#include "agent/state/config.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/user_config.hpp"
#include "core/text.hpp"
#include "host/session/codex_settings.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/sandbox_config.hpp"

namespace tolvar::tui {

namespace {

namespace st = agent::state;
using i18n::Lang;

// The tier changes in the session; the project's default is read again the
// next time it is needed.
void set_tier(App& app, st::TrustMode tier) {
  // These three fields belong together, and slash_review_mode sets the same three.
  // auto_approve_choice is true for Auto alone, so Plan and Guarded both clear it.
  app.trust_override = tier;
  app.auto_approve_choice = tier == st::TrustMode::Auto;
  app.config_auto_approve = 3;
}

std::string_view tier_on_key(st::TrustMode tier) {
  switch (tier) {
    case st::TrustMode::Plan: return "mode.plan.on";
    case st::TrustMode::Auto: return "mode.auto.on";
    case st::TrustMode::Guarded: break;
  }
  return "mode.guarded.on";
}

std::string_view tier_chip_key(st::TrustMode tier) {
  switch (tier) {
    case st::TrustMode::Plan: return "mode.plan_chip";
    case st::TrustMode::Auto: return "mode.auto_chip";
    case st::TrustMode::Guarded: break;
  }
  return "mode.guarded_chip";
}

// Case and underscores don't matter: "Danger_Full" becomes "danger-full" and is accepted. The
// whole word must match, so "danger" alone is refused.
bool is_sandbox_word(std::string_view typed) {
  std::string word = text::to_lower_ascii(typed);
  std::ranges::replace(word, '_', '-');
  constexpr std::array<std::string_view, 6> kWords = {"readonly",    "read-only",   "workspace-write",
                                                      "danger-full", "full-access", "danger-full-access"};
  return std::ranges::find(kWords, word) != kWords.end();
}

bool codex_active(const App& app) { return app.backend == "codex"; }

st::SandboxMode current_sandbox(const App& app) {
  // An override set in this session wins over the project's configuration; a blank one counts as
  // not set.
  if (const std::optional<std::string> chosen = host::session::codex::sandbox_override();
      chosen && !text::trim(*chosen).empty()) {
    return st::parse_sandbox_mode(*chosen);
  }
  return st::parse_sandbox_mode(st::load_project_config(app.project_root).codex.sandbox_mode);
}

void show_sandbox(App& app) {
  std::string out = i18n::t_args_in(app.lang, "sandbox.current", {st::sandbox_mode_name(current_sandbox(app))});
  for (const std::string_view key : {"sandbox.why.read_only", "sandbox.why.workspace_write", "sandbox.why.danger"}) {
    out += '\n';
    out += i18n::t_in(app.lang, key);
  }
  // The mode is listed under any base, with this note added when the active one is not Codex.
  if (!codex_active(app)) {
    out += '\n';
    out += i18n::t_in(app.lang, "sandbox.codex_only");
  }
  out += '\n';
  out += i18n::t_in(app.lang, "sandbox.usage");
  push_message(app, ChatRole::System, std::move(out));
}

// A language's name as people type it, when it is no language code.
std::optional<Lang> lang_by_name(std::string_view typed) {
  // Lower-casing is for the Latin names: "English" and "ENGLISH" both match "english". The whole
  // name must match, not a part of it.
  const std::string word = text::to_lower_ascii(text::trim(typed));
  static constexpr std::pair<std::string_view, Lang> kNames[] = {
      {"简", Lang::ZhCn},   {"简体", Lang::ZhCn}, {"简中", Lang::ZhCn},     {"简体中文", Lang::ZhCn},
      {"繁", Lang::ZhTw},   {"繁体", Lang::ZhTw}, {"繁體", Lang::ZhTw},     {"繁中", Lang::ZhTw},
      {"繁體中文", Lang::ZhTw}, {"english", Lang::En}, {"英文", Lang::En}, {"英语", Lang::En},
      {"英語", Lang::En},
  };
  for (const auto& [name, lang] : kNames)
    if (word == name) return lang;
  return std::nullopt;
}

void show_lang(App& app) {
  std::string out = i18n::t_args_in(app.lang, "lang.current", {i18n::native_name(app.lang)});
  for (const Lang lang : i18n::kAllLangs) {
    out += "\n  ";
    out += i18n::code(lang);
    out += " — ";
    out += i18n::native_name(lang);
  }
  out += '\n';
  out += i18n::t_in(app.lang, "lang.picker.hint");
  push_message(app, ChatRole::System, std::move(out));
}

}  // namespace

// Switching off always lands on Guarded, so `/manual` also takes a session out of Plan.
Action slash_review_mode(App& app, bool on) {
  app.trust_override = on ? st::TrustMode::Auto : st::TrustMode::Guarded;
  app.auto_approve_choice = on;
  app.config_auto_approve = 3;
  say(app, ChatRole::Tolvar, on ? "review.auto_on" : "review.manual_on");
  return none();
}

Action slash_mode(App& app, std::string_view args) {
  const std::string_view word = text::trim(args);
  if (word.empty()) {
    // Shows the tier in effect rather than trust_override, which is only one of the places a tier
    // can come from.
    const std::string chip(i18n::t_in(app.lang, tier_chip_key(effective_trust_tier(app))));
    say(app, ChatRole::Tolvar, "mode.current", {chip});
    return none();
  }
  const std::optional<st::TrustMode> tier = st::parse_trust_tier(word);
  if (!tier) {
    say(app, ChatRole::Tolvar, "mode.unknown", {word});
    return none();
  }
  set_tier(app, *tier);
  say(app, ChatRole::Tolvar, tier_on_key(*tier));
  return none();
}

Action slash_sandbox(App& app, std::string_view args) {
  const std::string_view word = text::trim(args);
  if (word.empty()) {
    show_sandbox(app);
    return none();
  }
  // parse_sandbox_mode gives back a plain mode with no sign of an unknown word, so typos have to
  // be turned away before it is called.
  if (!is_sandbox_word(word)) {
    say(app, ChatRole::System, "sandbox.usage");
    return none();
  }
  const st::SandboxMode mode = st::parse_sandbox_mode(word);
  const std::string name(st::sandbox_mode_name(mode));
  // The override is set before the project's file is written, so a failed write costs only the
  // lasting setting; the error is kept and told after the confirmation.
  host::session::codex::set_sandbox_override(name);
  const std::optional<std::string> persist_error = persist_sandbox_mode(app.project_root, mode);
  if (mode == st::SandboxMode::DangerFullAccess) {
    say(app, ChatRole::Error, "codex.sandbox.danger_warning");
    say(app, ChatRole::Tolvar, "sandbox.danger_set");
  } else {
    say(app, ChatRole::Tolvar, "sandbox.set", {name});
  }
  // The choice is stored under another base as well; this only says that it has no effect there.
  if (!codex_active(app)) say(app, ChatRole::System, "sandbox.codex_only");
  if (persist_error) say(app, ChatRole::System, "sandbox.persist_failed", {*persist_error});
  return none();
}

Action slash_lang(App& app, std::string_view args) {
  const std::string_view word = text::trim(args);
  if (word.empty()) {
    show_lang(app);
    return none();
  }
  // Codes are tried first, and names only when no code fits.
  std::optional<Lang> lang = i18n::parse_lang_code(word);
  if (!lang) lang = lang_by_name(word);
  if (!lang) {
    say(app, ChatRole::System, "lang.unknown");
    return none();
  }
  // Three copies move together: the App's language, used for the lookups here, the catalog's own,
  // and the one in the user configuration.
  app.lang = *lang;
  i18n::set_lang(*lang);
  app.user_config.lang = std::string(i18n::code(*lang));
  // A failed save is not rolled back. The new code stays in app.user_config, so a later save, such
  // as the one in slash_logs, writes it too.
  try {
    (void)st::save_user_config(app.user_config, app.config_path);
  } catch (const std::exception& error) {
    say(app, ChatRole::System, "config.save_failed_note", {error.what()});
  }
  say(app, ChatRole::System, "lang.changed", {i18n::native_name(*lang)});
  return none();
}

}  // namespace tolvar::tui
