#include "tui/commands/pages/config_page.hpp"

#include <gtest/gtest.h>

#include "page_fixture.hpp"

namespace tolvar::tui::test {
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

class ConfigPage : public PageTest {};

TEST_F(ConfigPage, AFreshUserSeesTheDefaults) {
  std::filesystem::create_directory(root() / ".tolvarrc");  // a directory of that name counts as absent
  pages::show_config_page(app);
  EXPECT_EQ(page_title(), " config — Esc close ");
  EXPECT_EQ(page_text(), "Configuration\n=============\n\n"
                         "worker:          (use picker to select)\n"
                         "model:           (the base's own — Tolvar never sets one)\n"
                         "design system:   (none — /design to pick)\n"
                         "seed template:   (auto-detect)\n"
                         "slug:            (auto from dir name)\n"
                         "workspace:       " + root().string() + "\n"
                         "config file:     " + app.config_path.string() + "\n"
                         "input history:   " + (root() / ".tolvar/input-history.txt").string() + "\n"
                         "history entries: 0\n"
                         "\n## Project Config\n\n  no .tolvarrc — using defaults (threshold=90, rounds=3)\n" +
                             std::string(kHowToChange));
}

TEST_F(ConfigPage, ProjectOverridesShowOnlyWhatIsSet) {
  app.user_config.backend = "codex";
  app.slug = "shop";
  app.input_history = {"a", "b"};
  write(".tolvarrc", "[quality]\nthreshold = 80\n[pipeline]\nskip_phases = [\"research\", \"docs\"]\n");
  pages::show_config_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("worker:          codex\nmodel:           (the base's own — Tolvar never sets one)\n"),
            std::string::npos);
  EXPECT_NE(text.find("slug:            shop\n"), std::string::npos);
  EXPECT_NE(text.find("history entries: 2\n"), std::string::npos);
  EXPECT_NE(text.find("## Project Config (.tolvarrc)\n\n"
                      "quality threshold:   80\n"
                      "max review rounds:   3\n"
                      "skip phases:         research, docs\n"
                      "\n## How to change"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace tolvar::tui::test
