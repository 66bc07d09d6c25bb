#pragma once

// Commands that change how the session works without touching the
// project's code: `/auto` and `/manual` (unattended or reviewed gates),
// `/mode` (the trust tier), `/sandbox` (the Codex base's sandbox, for this
// session and in `.tolvarrc`) and `/lang` (the interface language, for this
// session and in the user configuration).

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// `/auto` (`on`) and `/manual`.
Action slash_review_mode(App& app, bool on);

// `/mode [plan|guarded|auto]`.
Action slash_mode(App& app, std::string_view args);

// `/sandbox [read-only|workspace-write|danger-full-access]`.
Action slash_sandbox(App& app, std::string_view args);

// `/lang [zh-CN|zh-TW|en]`, or a language's name.
Action slash_lang(App& app, std::string_view args);

}  // namespace tolvar::tui
