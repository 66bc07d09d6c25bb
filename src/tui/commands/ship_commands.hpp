#pragma once

// The two commands that act on the built project: `/preview` shows the
// frontend in the browser, `/deploy` prepares a deployment and starts it
// only after an explicit confirmation. Neither starts a lasting process:
// the loop starts the dev server or the deploy from the returned action.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "agent/events/event_sink.hpp"
#include "i18n/lang.hpp"
#include "tui/app/app.hpp"
#include "tui/background/background_task.hpp"

namespace tolvar::tui {

// `Action::Preview` when the dev server is to be started.
Action slash_preview(App& app);

// `/deploy [confirmation]`: the tool check, the target, the command and the
// pre-deploy checklist; with a confirmation word (exactly "y", "go", "yes",
// "confirm", "确认" or "確認") the approval is remembered and
// `Action::Deploy` carries the command.
Action slash_deploy(App& app, std::string_view args);

// The deploy the user confirmed: runs the command in the project root,
// reports progress and outcome as log lines and writes the deploy proof.
// Blocks until the command ends (within the deploy's own time limit).
void run_deploy_task(const std::string& command, const std::filesystem::path& project_root,
                     const agent::events::EventSink& events, i18n::Lang lang);

// `run_deploy_task` on a thread of its own; `on_end` wakes the loop.
BackgroundTask start_deploy_task(std::string command, std::filesystem::path project_root,
                                 agent::events::EventSink events, i18n::Lang lang, std::function<void()> on_end = {});

}  // namespace tolvar::tui
