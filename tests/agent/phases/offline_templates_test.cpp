#include "agent/phases/offline_templates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/phases/template_fill.hpp"

namespace tolvar::agent::phases::templates {
namespace {

std::vector<std::pair<std::string_view, std::string_view>> named(const TemplateSet& set) {
  return {{"research", set.research},         {"prd", set.prd},
          {"architecture", set.architecture}, {"uiux", set.uiux},
          {"execution-plan", set.execution_plan}, {"task-list", set.task_list},
          {"frontend-notes", set.frontend_notes}};
}

constexpr std::pair<i18n::Lang, std::string_view> kLangs[] = {
    {i18n::Lang::En, "en"}, {i18n::Lang::ZhCn, "zh-CN"}, {i18n::Lang::ZhTw, "zh-TW"}};

// Each template is read whole from its own section: titled with the slug,
// every shared piece and slot written out, nothing of the next section or
// of the text's preamble taken with it.
TEST(OfflineTemplates, EachSectionWholeAndAlone) {
  for (const auto& [lang, tag] : kLangs) {
    for (const auto& [name, text] : named(templates_in(lang))) {
      SCOPED_TRACE(std::string(tag) + " " + std::string(name));
      ASSERT_FALSE(text.empty());
      EXPECT_TRUE(text.starts_with("# ")) << text.substr(0, 40);
      const std::string title(text.substr(0, text.find('\n')));
      EXPECT_NE(title.find("\x01S"), std::string::npos) << title;
      EXPECT_EQ(text.find("{{"), std::string_view::npos);
      EXPECT_EQ(text.find("\n%% "), std::string_view::npos);
      EXPECT_EQ(text.find("offline templates in"), std::string_view::npos);
    }
  }
}

// The pieces every language shares are the same bytes in each, and land
// filled where the writers put their values.
TEST(OfflineTemplates, SharedPiecesTheSameInEveryLanguage) {
  const std::string_view palette_start = "```css\n:root {\n  --color-bg: #fafafa;";
  const std::string_view error_body = "```json\n{ \"error\": { \"code\": \"VALIDATION_ERROR\"";
  for (const auto& [lang, tag] : kLangs) {
    SCOPED_TRACE(tag);
    const TemplateSet set = templates_in(lang);
    EXPECT_NE(set.uiux.find(palette_start), std::string_view::npos);
    EXPECT_NE(set.uiux.find("  }\n}\n```\n"), std::string_view::npos);
    EXPECT_NE(set.architecture.find(error_body), std::string_view::npos);
    EXPECT_NE(set.architecture.find("| GET | /api/auth/me | - | `{ user }` | bearer | Current user |"),
              std::string_view::npos);
    EXPECT_NE(set.prd.find("```\n/ (Home)\n├── /feature-1\n"), std::string_view::npos);
    const std::string filled = fill_template(set.research, {{'S', "notes"}, {'R', "a notes app"}, {'K', "none"}});
    EXPECT_EQ(filled.find('\x01'), std::string::npos);
    EXPECT_NE(filled.find("a notes app"), std::string::npos);
  }
  // The frontend notes end where their text does: no newline is added.
  EXPECT_TRUE(templates_in(i18n::Lang::En).frontend_notes.ends_with("npm run dev`)_"));
}

}  // namespace
}  // namespace tolvar::agent::phases::templates
