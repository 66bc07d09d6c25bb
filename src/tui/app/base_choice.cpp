/*
 * Fills the first-run picker and applies the base chosen from it. open_picker builds its rows from
 * the probe results already held in `app`, then places the cursor, which for bases depends on each
 * row's login state. sync_base_model rewrites the backend, model and session fields together,
 * saves the configuration, and reports the result as system messages in the transcript.
 */
#include "tui/app/base_choice.hpp"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "agent/state/user_config.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/probe_detail.hpp"
#include "tui/app/transcript.hpp"
#include "tui/services/base_model.hpp"
#include "tui/services/base_probe.hpp"
#include "tui/services/context_window.hpp"

namespace tolvar::tui {

namespace {

void notice(App& app, std::string text) { push_message(app, ChatRole::System, std::move(text)); }

constexpr std::array<std::string_view, 3> kPickerBases = {"claude-code", "codex", "opencode"};

}  // namespace

std::vector<PickerItem> picker_items(bool bases, const std::vector<BaseProbeRow>& probes) {
  std::vector<PickerItem> rows;
  if (!bases) {
    const std::array<std::pair<const char*, const char*>, 3> languages = {
        std::pair{"简体中文", "zh-CN"}, std::pair{"繁體中文", "zh-TW"}, std::pair{"English", "en"}};
    for (std::size_t i = 0; i < languages.size(); ++i) {
      PickerItem row;
      row.label = languages[i].first;
      row.display = languages[i].second;
      row.installed = true;
      row.group = 0;
      // The index doubles as the `Lang` value, so this table must keep the enum's order.
      // open_picker relies on the same order when it uses `app.lang` as the row index.
      row.language = static_cast<i18n::Lang>(i);
      row.login_state = 0;
      rows.push_back(std::move(row));
    }
    return rows;
  }
  for (const std::string_view id : kPickerBases) {
    PickerItem row;
    const auto driver = host::driver_for(id);
    row.label = driver ? driver->display_name() : std::string(id);
    row.base = std::string(id);
    row.group = 1;
    // These values stand until a probe row for this base exists. The unknown login state keeps the
    // row selectable by first_usable_base_row in the meantime.
    row.display = "detecting...";
    row.login_state = 3;
    for (const BaseProbeRow& probe : probes) {
      if (probe.base != id) continue;
      row.display = probe.display;
      row.login_command = probe.login_command;
      row.install_command = probe.install_command;
      row.installed = probe.installed;
      row.login_state = probe.login_state;
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void open_picker(App& app, PickerKind kind) {
  app.picker_kind = kind;
  app.picker_items = picker_items(kind == PickerKind::Base, app.base_probes);
  if (kind == PickerKind::Base) {
    // Without any base installed the start screen must still lead somewhere:
    // the built-in templates need none (a base can be chosen later).
    PickerItem offline;
    // This row leaves `base` unset, which first_usable_base_row accepts as usable. Being last, it
    // is highlighted only when no base qualifies: login states 2, 1, 0 give index 2, while 2, 2, 1
    // give index 3, this row.
    offline.label = std::string(i18n::t_in(app.lang, "picker.group.offline"));
    offline.display = std::string(i18n::t_in(app.lang, "backend.offline"));
    offline.installed = true;
    offline.group = 2;
    offline.login_state = 0;
    app.picker_items.push_back(std::move(offline));
  }
  app.picker_index =
      kind == PickerKind::Base ? first_usable_base_row(app.picker_items) : static_cast<std::size_t>(app.lang);
  app.picker_cursor_moved = false;
  app.picker_notice.reset();
}

std::size_t first_usable_base_row(const std::vector<PickerItem>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PickerItem& row = rows[i];
    if (!row.base || row.login_state == login::kReady || row.login_state == login::kUnknown) return i;
  }
  // Reached when no row qualifies or the list is empty, so a caller must not take 0 as proof that
  // a row exists.
  return 0;
}

void sync_base_model(App& app, const std::optional<std::string>& base) {
  app.backend = base;
  app.worker_label = base.value_or("offline");
  const bool real_base = base && !base->empty() && *base != "offline";
  if (real_base) {
    const std::optional<std::string> model = detect_base_model(*base, app.project_root);
    app.model = model.value_or("");
    app.context_window = model_context_window(*base, app.project_root);
  } else {
    app.model.clear();
    app.context_window.reset();
  }
  app.model_known = false;
  app.user_config.backend = app.worker_label;
  // A session id belongs to the base that issued it, so both fields are cleared on every call,
  // even when the same base is chosen again.
  app.resume_pending = false;
  app.base_session_id.reset();
  // The fields above are already set, so after a failed save the choice still holds for this run
  // and only the stored copy is out of date.
  try {
    agent::state::save_user_config(app.user_config, app.config_path);
  } catch (const std::exception& error) {
    notice(app, i18n::t_args_in(app.lang, "config.write_failed", {app.config_path.string(), error.what()}));
  }
  if (!real_base) return;
  if (app.model.empty()) {
    notice(app, i18n::t_args_in(app.lang, "model.synced_default", {app.worker_label}));
  } else {
    notice(app, i18n::t_args_in(app.lang, "model.synced", {app.model, app.worker_label}));
  }
  if (const auto effort = detect_reasoning_effort(*base, app.project_root)) {
    notice(app, i18n::t_args_in(app.lang, "model.reasoning", {*effort}));
  }
}

}  // namespace tolvar::tui
