/*
 * Handles the commands that tend the workspace and the session. Each handler returns none(), so
 * its whole effect lies in the app's fields, in files and in the messages it posts. Settings are
 * changed in memory before they are saved, which is why a failed save costs only their
 * persistence. The manifest and the bug report have no such fallback, and their failures are told
 * to the user.
 */
#include "tui/commands/session_commands.hpp"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "agent/phases/usage_report.hpp"
#include "agent/state/errors.hpp"
#include "agent/state/manifest.hpp"
#include "agent/state/user_config.hpp"
#include "core/atomic_write.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/app/run_control.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/seed_knowledge.hpp"

namespace tolvar::tui {

namespace {

namespace fs = std::filesystem;

std::string role_name(ChatRole role) {
  // The role's numeric value is the index and is not checked, so the names must follow the order
  // of ChatRole, and a new role needs a name here.
  constexpr std::array<std::string_view, 6> kNames{"You", "Tolvar", "Host", "Gate", "System", "Error"};
  return std::string(kNames[static_cast<std::size_t>(role)]);
}

}  // namespace

// The slug comes from the app, then from the last part of the root path, then from the fixed word.
// With no slug set, "/work/shop" gives "shop", while "/work/shop/" has an empty last part and
// gives "project". The choice goes into the manifest and the message; `app.slug` is not changed.
Action slash_init(App& app) {
  std::string slug = app.slug;
  if (slug.empty()) {
    const std::string last = app.project_root.filename().string();
    slug = !last.empty() && text::is_valid_utf8(last) ? last : "project";
  }
  agent::state::SpecManifest manifest;
  manifest.slug = slug;
  fs::path written;
  try {
    // An existing manifest is the user's: even an identical one is not rewritten.
    if (fs::exists(app.project_root / "tolvar.yaml")) throw agent::state::AlreadyExistsError("tolvar.yaml exists");
    written = agent::state::write_manifest(app.project_root, manifest, false);
  } catch (const agent::state::AlreadyExistsError&) {
    // A refused manifest does not stop the seeding, so running `/init` again fills in shipped
    // files that have gone missing since. The early check and write_manifest's own refusal both
    // end here.
    const std::size_t added = seed_knowledge_files(app.project_root, app.shipped_knowledge);
    if (added > 0) {
      say(app, ChatRole::System, "init.design_files_new", {std::to_string(added)});
    } else {
      say(app, ChatRole::System, "init.already_exists");
    }
    return none();
  } catch (const std::exception& error) {
    say(app, ChatRole::System, "init.failed", {error.what()});
    return none();
  }
  const std::size_t added = seed_knowledge_files(app.project_root, app.shipped_knowledge);
  const std::string suffix = added > 0 ? i18n::t_args_in(app.lang, "init.design_files", {std::to_string(added)}) : "";
  say(app, ChatRole::Tolvar, "init.manifest_written",
      {written.string(), agent::state::spec_level_name(manifest.level), agent::state::spec_profile_name(manifest.profile),
       slug, suffix});
  return none();
}

Action slash_bug(App& app) {
  std::string state = "(no workflow state)";
  {
    std::ifstream in(app.project_root / ".tolvar" / "workflow-state.json", std::ios::binary);
    // The state is copied as raw bytes without parsing, so even a damaged file shows up in the
    // report as it is.
    if (in) state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string recent;
  // Taking the smaller of the size and 10 keeps the unsigned subtraction from wrapping. With 14
  // messages `first` is 4 and entries 4 to 13 are listed; with 3 it is 0 and all are.
  const std::size_t first = app.transcript.size() - std::min<std::size_t>(app.transcript.size(), 10);
  for (std::size_t i = first; i < app.transcript.size(); ++i) {
    if (!recent.empty()) recent += '\n';
    recent += "- [" + role_name(app.transcript[i].role) + "] " +
              std::string(text::truncate_chars(tool_badge(app.transcript[i]), 120));
  }
  const std::string backend = app.backend && !app.backend->empty() ? *app.backend : "offline";
  const std::string report = "# Tolvar bug report\n\nversion: " + std::string(kVersion) + "\nbackend: " + backend +
                             "\nslug: " + app.slug + "\nproject_root: " + app.project_root.string() +
                             "\n\n## workflow state\n\n" + state + "\n\n## usage\n\n" +
                             agent::phases::render_token_usage() + "\n\n## last 10 chat messages\n\n" + recent;
  // In tolvar's own folder, not the project's tree, where the next `git add`
  // would commit the transcript excerpt with the work.
  const fs::path path = app.project_root / ".tolvar" / "bug-report.md";
  try {
    fs::create_directories(path.parent_path());
    write_atomic(path, report);
    say(app, ChatRole::System, "doctor.report_written", {path.string()});
  } catch (const std::exception& error) {
    say(app, ChatRole::System, "report.write_failed", {error.what()});
  }
  return none();
}

// Words from the two lists set the form outright; anything else, an empty argument included, flips
// the current one. With the form at text, a bare `/questions` finds question_form_is_text true and
// ends at the picker.
Action slash_questions(App& app, std::string_view args) {
  const std::string choice = text::to_lower_ascii(args);
  bool text_form = false;
  if (choice == "picker" || choice == "choice" || choice == "menu") {
    text_form = false;
  } else if (choice == "text" || choice == "prose" || choice == "free") {
    text_form = true;
  } else {
    text_form = !question_form_is_text(app.user_config);
  }
  app.user_config.question_form = text_form ? "text" : "picker";
  try {
    agent::state::save_user_config(app.user_config, app.config_path);
  } catch (const std::exception&) {
    // The choice still holds for this session.
  }
  say(app, ChatRole::System, text_form ? "slash.questions_text" : "slash.questions_picker");
  return none();
}

// The spinner setting lives in ~/.tolvar/settings.json beside other settings
// the file may hold; without HOME the toggle lasts for this session only.
Action slash_animations(App& app) {
  std::optional<fs::path> file;
  if (const char* home = std::getenv("HOME"); home && *home) file = fs::path(home) / ".tolvar" / "settings.json";
  // A missing, unreadable or malformed file, or one whose top level is not an object, reads as an
  // empty object. Parsing runs with exceptions off, so bad JSON gives a discarded value that fails
  // is_object().
  const auto read_object = [&]() -> nlohmann::json {
    if (!file) return nlohmann::json::object();
    std::ifstream in(*file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    return doc.is_object() ? doc : nlohmann::json::object();
  };
  const nlohmann::json current = read_object();
  const auto found = current.find("animations_enabled");
  // A missing or non-boolean value counts as on, so the first toggle without a settings file turns
  // the animation off.
  const bool enabled = !(found != current.end() && found->is_boolean() ? found->get<bool>() : true);
  app.animations_enabled = enabled;
  if (file) {
    // The whole object is read again and only one key changed, so that the other settings are
    // written back along with it.
    nlohmann::json doc = read_object();
    doc["animations_enabled"] = enabled;
    try {
      fs::create_directories(file->parent_path());
      write_atomic(*file, doc.dump(2));
    } catch (const std::exception&) {
      // The toggle still holds for this session.
    }
  }
  if (enabled) {
    say(app, ChatRole::System, "anim.toggled", {i18n::t_in(app.lang, "anim.on"), "braille dots"});
  } else {
    say(app, ChatRole::System, "anim.toggled", {i18n::t_in(app.lang, "anim.off"), i18n::t_in(app.lang, "anim.static")});
  }
  return none();
}

// Starts the conversation afresh; the configuration stays.
Action slash_clear(App& app, Instant now) {
  reset_run_state(app, now);
  app.transcript.clear();
  app.thinking_active = false;
  invalidate_layout_cache(app);
  app.chat_messages.clear();
  app.chat_log.clear();
  app.chat_queue.clear();
  app.queued_messages.clear();
  app.pending_steer.reset();
  app.last_prompt.reset();
  app.retry_prompt.reset();
  app.gate_choice.reset();
  // Left set, this would let a later `/continue` approve a gate that belonged to the cleared
  // conversation.
  app.active_gate = UiGate::None;
  app.run_live = false;
  app.run_started.reset();
  app.phase_started.reset();
  app.build_started.reset();
  // Together with dropping the session id below, this keeps `/continue` from sending a chat turn
  // into the old session.
  app.conversation_started = false;
  app.base_session_id.reset();
  app.resume_pending = false;
  app.session_restart = true;
  ++app.compact_generation;
  app.chat_id = new_chat_id();
  // Said after the transcript was emptied; any earlier and the notice would be wiped with the
  // rest.
  say(app, ChatRole::System, "slash.history_cleared");
  app.terminal_contaminated = true;
  return none();
}

}  // namespace tolvar::tui
