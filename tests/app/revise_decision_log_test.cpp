// `tolvar revise` with the production services: the gate decision is logged.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "app/commands/revise.hpp"
#include "pipeline_test_support.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using testing::Captured;
using testing::recorded;
using testing::Workspace;

TEST(ReviseDecisionLog, ARevisionAtDocsConfirmLeavesARecordAndOneRevisionLesson) {
  Workspace ws;
  ws.save_state(recorded("docs_confirm", "docs_confirm"));
  Captured c;
  cmd::Revise args;
  args.text = "add a wishlist";
  args.project_root = ws.root;
  EXPECT_EQ(run_revise(args, c.io(), default_revise_services()), 0) << c.err.str();

  std::vector<fs::path> records;
  for (const auto& entry : fs::directory_iterator(ws.root / ".tolvar" / "decisions")) records.push_back(entry.path());
  ASSERT_EQ(records.size(), 1U);
  const std::string name = records[0].filename().string();
  // docs_confirm-YYYYMMDDTHHMMSSZ.md
  EXPECT_TRUE(name.starts_with("docs_confirm-") && name.ends_with("Z.md") && name.size() == 32) << name;
  EXPECT_NE(test_support::read_file(records[0]).find("> add a wishlist\n"), std::string::npos);

  const auto lessons = agent::learning::read_raw_lessons(ws.root, agent::learning::kGateRevisionsStore);
  ASSERT_EQ(lessons.size(), 1U);
  EXPECT_EQ(lessons[0].kind, agent::learning::LessonKind::Revision);
  EXPECT_EQ(lessons[0].title, "docs_confirm revision: add a wishlist");
  EXPECT_EQ(lessons[0].source_requirement, "a small web shop");
}

}  // namespace
}  // namespace tolvar::app::commands
