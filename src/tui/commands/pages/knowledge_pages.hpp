#pragma once

// `/knowledge` lists what the project's `knowledge/` holds (design systems,
// seed templates, the other knowledge folders with their file counts);
// `/version` shows the program's version with the worker, model, reasoning
// effort, design choices and paths the UI uses. Fixed English text.

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

void show_knowledge_page(App& app);
void show_version_page(App& app);

}  // namespace tolvar::tui::pages
