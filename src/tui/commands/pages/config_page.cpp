#include "tui/commands/pages/config_page.hpp"

#include <fmt/format.h>

#include "agent/state/config.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/pages/page_text.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHowToChange =
    "\n## How to change\n\n"
    "  /claude /codex /opencode      switch base CLI (or /offline)\n"
    "  (model)                       set it in the base — Tolvar never overrides it\n"
    "  /manual  /auto                review mode: pause vs autonomous\n"
    "  /design <name>                switch design system\n"
    "  /template <name>              switch seed template\n"
    "  /run <slug> <req>             set slug + requirement\n"
    "  edit .tolvarrc               project-level overrides\n";

void project_overrides(std::string& out, const fs::path& root) {
  if (!is_regular_file_at(root / ".tolvarrc")) {
    out += "\n## Project Config\n\n  no .tolvarrc — using defaults (threshold=90, rounds=3)\n";
    return;
  }
  const agent::state::ProjectConfig config = agent::state::load_project_config(root);
  auto row = [&](std::string_view label, std::string_view value) { out += fmt::format("{:<21}{}\n", label, value); };
  out += "\n## Project Config (.tolvarrc)\n\n";
  row("quality threshold:", std::to_string(config.quality.threshold));
  row("max review rounds:", std::to_string(config.pipeline.max_review_rounds));
  if (!config.pipeline.skip_phases.empty()) row("skip phases:", join(config.pipeline.skip_phases, ", "));
  if (!config.quality.skip_checks.empty()) row("skip checks:", join(config.quality.skip_checks, ", "));
  if (config.experts.custom_knowledge) row("custom knowledge:", *config.experts.custom_knowledge);
}

}  // namespace

void show_config_page(App& app) {
  const agent::state::UserConfig& saved = app.user_config;
  std::string out = "Configuration\n=============\n\n";
  auto row = [&](std::string_view label, std::string_view value) { out += fmt::format("{:<17}{}\n", label, value); };
  row("worker:", saved.backend.value_or("(use picker to select)"));
  row("model:", "(the base's own — Tolvar never sets one)");
  row("design system:", saved.design_system.value_or("(none — /design to pick)"));
  row("seed template:", saved.seed_template.value_or("(auto-detect)"));
  row("slug:", app.slug.empty() ? std::string_view("(auto from dir name)") : std::string_view(app.slug));
  row("workspace:", path_text(app.project_root));
  row("config file:", path_text(app.config_path));
  row("input history:", path_text(app.project_root / ".tolvar" / "input-history.txt"));
  row("history entries:", std::to_string(app.input_history.size()));
  project_overrides(out, app.project_root);
  out += kHowToChange;
  app.page = open_text_page(" config — Esc close ", out);
}

}  // namespace tolvar::tui::pages
