#pragma once

// Small operations several slash commands share: running one of the
// program's own subcommands for its output, building a text page, noting a
// revision at a gate, and the chat session identifier of a base turn.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "agent/events/event_sink.hpp"
#include "i18n/lang.hpp"
#include "tui/app/app.hpp"
#include "tui/background/background_task.hpp"

namespace tolvar::tui {

// Pushes the catalog text of `key` in the App's language, its "{}" filled
// from `args`.
void say(App& app, ChatRole role, std::string_view key);
void say(App& app, ChatRole role, std::string_view key, std::initializer_list<std::string_view> args);

// Runs `program` (the running executable when empty) in `cwd` with `command`
// split at white space as its arguments, and waits. Gives its standard output,
// else its standard error, else "(no output)"; a start failure gives
// "error running `tolvar …`: …". Never throws.
std::string run_self_command(const std::filesystem::path& cwd, std::string_view command,
                             const std::filesystem::path& program = {});

// `run_self_command` on a thread of its own, so a long report or scan never
// freezes the screen: its output reaches `events` as one log line (inside
// `header_key`'s text in `lang` when one is named); `on_end` wakes the loop.
BackgroundTask start_self_command_task(Action::SelfCommand request, std::filesystem::path cwd,
                                       agent::events::EventSink events, i18n::Lang lang,
                                       std::function<void()> on_end = {}, std::filesystem::path program = {});

// A page over the transcript: `body` split into lines (its Markdown tables
// laid out as aligned columns), scrolled to the top.
App::TextPage open_text_page(std::string title, std::string_view body);

// A revision at `gate_name` restarts that gate's pass streak; the ledger is
// saved, a failed save is not reported.
void note_gate_revision(App& app, std::string_view gate_name);

// The identifier of the base session this conversation's turns share,
// created on first use.
std::string ensure_chat_session_id(App& app);

// The identifier a chat turn carries: none while no base is chosen (the
// offline worker keeps no base session), else `ensure_chat_session_id`.
std::optional<std::string> chat_session_id_for_turn(App& app);

}  // namespace tolvar::tui
