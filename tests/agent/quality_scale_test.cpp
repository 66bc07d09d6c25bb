// The requirement classes and the backend-need test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/quality/requirement_scale.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// The rows come in near pairs that show which rule wins. "fix the bug" alone would point to a
// bugfix, but "build a" in the same sentence makes it a whole product. A README is light work
// until a database is mentioned. Text that matches nothing, the empty string included, ends as
// Greenfield, so a new step must leave that fallback in place.
TEST(RequirementScale, FirstMatchingStepDecides) {
  struct Case {
    const char* requirement;
    TaskKind scale;
  };
  const Case cases[] = {
      {"修复登录页面的报错", TaskKind::Bugfix},  // product word but no full-build phrase
      {"fix the bug and build a login system", TaskKind::Greenfield},
      {"写个 README", TaskKind::Light},
      {"写个 README 并接入数据库", TaskKind::BackendOnly},
      {"写一份技术方案,包含登录和支付", TaskKind::DocsOnly},
      {"做一个简单的 react 页面", TaskKind::Light},
      {"做一个 react 前端", TaskKind::FrontendOnly},
      {"react 前端加 express 后端", TaskKind::Greenfield},
      {"Refactor the Store", TaskKind::Refactor},
      {"REFACTOR and build a new store", TaskKind::Greenfield},
      {"改个颜色", TaskKind::Light},
      {"rename the helper", TaskKind::Light},
      {"renamed", TaskKind::Greenfield},  // "rename " needs its blank
      {"write a report on the market", TaskKind::DocsOnly},
      {"write a report on the payment market", TaskKind::Greenfield},
      {"A simple landing", TaskKind::Light},
      {"a simple shop", TaskKind::Greenfield},
      {"写个 changelog 和登录接口", TaskKind::BackendOnly},
      {"", TaskKind::Greenfield},
      {"ĐIỀU GÌ ĐÓ", TaskKind::Greenfield},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_requirement_scale(c.requirement), c.scale) << c.requirement;
}

// The classifier has to lower-case the text itself before it looks for phrases, because
// has_full_build_phrase() does not do so.
TEST(RequirementScale, CaseDoesNotMatter) {
  EXPECT_EQ(classify_requirement_scale("FIX THE CRASH"), TaskKind::Bugfix);
  EXPECT_EQ(classify_requirement_scale("BUILD A FULL DASHBOARD"), TaskKind::Greenfield);
  EXPECT_EQ(classify_requirement_scale("Make The Frontend Prettier"), TaskKind::FrontendOnly);
}

// Expects text that is already lower-cased. The blanks inside and after a phrase are part of it,
// which keeps "rebuild" and a trailing "build the" from matching.
TEST(RequirementScale, FullBuildPhrases) {
  EXPECT_TRUE(has_full_build_phrase("please build the app"));
  EXPECT_TRUE(has_full_build_phrase("搭建一个系统"));
  EXPECT_FALSE(has_full_build_phrase("rebuild"));
  EXPECT_FALSE(has_full_build_phrase("build the"));  // "build the " needs its blank
  EXPECT_FALSE(has_full_build_phrase("BUILD A"));     // the caller lower-cases
}

// Each test gets a directory of its own, so a file written by one is never evidence in another.
class NeedsBackend : public ::testing::Test {
 protected:
  TempDir dir;
  const fs::path& root() const { return dir.path(); }
};

// The directory stays empty in this test, so both answers come from the requirement text alone.
// The second differs from the static case below only by its mention of a login.
TEST_F(NeedsBackend, WholeProductsAlwaysNeedOne) {
  EXPECT_TRUE(needs_backend("做一个待办应用", root(), "demo"));  // greenfield, nothing read
  EXPECT_TRUE(needs_backend("做一个 react 前端，带登录", root(), "demo"));
}

TEST_F(NeedsBackend, StaticFrontendWithoutEvidence) {
  EXPECT_FALSE(needs_backend("做一个 react 前端", root(), "demo"));
  // A document with nothing but white space is no evidence, and neither is the component written
  // next, which has no server code.
  write_file(root() / "output/demo-architecture.md", "   \n\t\n");
  write_file(root() / "src/App.tsx", "export const App = () => null;\n");
  EXPECT_FALSE(needs_backend("做一个 react 前端", root(), "demo"));
}

// The slug chooses the document, as output/<slug>-architecture.md. With "other" that file does not
// exist, and the answer falls back to no.
TEST_F(NeedsBackend, ArchitectureMarkersCount) {
  write_file(root() / "output/demo-architecture.md", "# Architecture\nStore the Token in memory.\n");
  EXPECT_TRUE(needs_backend("做一个 react 前端", root(), "demo"));
  EXPECT_FALSE(needs_backend("做一个 react 前端", root(), "other")) << "another slug's document";
}

// Directory a/ is walked before b/, so its 400 files use up the allowance and server.js is number
// 401. Removing one file moves it to place 400, where it is read and changes the answer.
TEST_F(NeedsBackend, ServerCodeAmongTheFirstFourHundredFiles) {
  for (int i = 0; i < 400; ++i) write_file(root() / "a" / ("f" + std::to_string(i) + ".js"), "export const x = 1;\n");
  write_file(root() / "b/server.js", "const app = require('express')(); app.listen(3000);\n");
  EXPECT_FALSE(needs_backend("做一个简单的 react 页面", root(), "demo")) << "the 401st file is not examined";
  fs::remove_all(root() / "a" / "f0.js");
  EXPECT_TRUE(needs_backend("做一个简单的 react 页面", root(), "demo"));
}

}  // namespace
}  // namespace tolvar::agent::quality
