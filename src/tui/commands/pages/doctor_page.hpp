#pragma once

// `/doctor`: a plain-text diagnosis of the project's set-up (program,
// workspace, worker, manifest, the bases the background probe found,
// design infrastructure, knowledge base, `.tolvarrc`, audit trail). It reads
// files and the App only: no child process, no network.

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

void show_doctor_page(App& app);

}  // namespace tolvar::tui::pages
