// Expert reference material appended to a worker request's system text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/pipeline/expert_knowledge.hpp"
#include "pipeline_support.hpp"

namespace tolvar::agent::pipeline {
namespace {

using testing::RunnerFixture;
using testing::scripted;

// The test compares this with the whole list of logged lines, so the full-width brackets and the
// ellipsis must match to the byte.
constexpr std::string_view kWaitLine = "[wait] 正在加载专家工程知识（分层/分包/服务层规范）…";

// Builds the block expected for one file. entry("Custom knowledge", "c.md", "house rules") gives a
// newline, "---", "Custom knowledge (c.md):", the body and a closing newline, so two blocks in a
// row are parted by a blank line.
std::string entry(std::string_view label, std::string_view name, std::string_view body) {
  return "\n---\n" + std::string(label) + " (" + std::string(name) + "):\n" + std::string(body) + "\n";
}

// GoogleTest constructs this class anew for each TEST_F, so the tests share neither a runner nor a
// log.
class DocsExpertKnowledge : public ::testing::Test {
 protected:
  RunnerFixture fixture_{scripted({})};
  const phases::PromptPair request_{"SYSTEM", "USER"};
};

TEST_F(DocsExpertKnowledge, NoExpertsDirectoryChangesNothingAndSaysNothing) {
  const auto result = load_expert_knowledge(fixture_.runner(), request_, {"product-manager"});
  EXPECT_EQ(result.system, "SYSTEM");
  EXPECT_EQ(result.user, "USER");
  EXPECT_TRUE(fixture_.log().lines().empty());
}

// b-layers.md is written first but expected second, so the result is sorted by name and not by
// creation. The other names each miss on one point: extension, letter case, depth, encoding or
// file type.
TEST_F(DocsExpertKnowledge, OnlyTheSeatsOwnMarkdownFilesAreRead) {
  const std::string seat = "knowledge/experts/architect/";
  fixture_.write(seat + "b-layers.md", "Layer by feature.");
  fixture_.write(seat + "a-errors.md", "Typed errors.");
  fixture_.write(seat + "notes.txt", "plain text");
  fixture_.write(seat + "SHOUT.MD", "capital extension");
  // std::filesystem treats a leading dot as part of the stem, so the path ".md" has an empty
  // extension and is passed over.
  fixture_.write(seat + ".md", "no extension at all");
  fixture_.write(seat + "nested/deep.md", "one level down");
  // The byte 0xff cannot occur in UTF-8, so this file has the right name and still must add
  // nothing.
  fixture_.write(seat + "bad.md", std::string("\xff\xfe not utf-8"));
  // A directory whose name passes the extension test: the loader has to check the file type too.
  std::filesystem::create_directories(fixture_.root() / seat / "folder.md");

  const auto result = load_expert_knowledge(fixture_.runner(), request_, {"architect"});
  EXPECT_EQ(result.system, "SYSTEM" + entry("Expert reference", "a-errors.md", "Typed errors.") +
                               entry("Expert reference", "b-layers.md", "Layer by feature."));
  // Two files are read but one line is logged, so the notice belongs to the call and not to the
  // file.
  EXPECT_EQ(fixture_.log().lines(), std::vector<std::string>{std::string(kWaitLine)});
}

TEST_F(DocsExpertKnowledge, EachFileGivesItsFirstFifteenHundredCharacters) {
  std::string body;
  // The body is 8000 bytes long. The limit counts characters: 1500 of them are 3000 bytes, where a
  // cut at 1500 bytes would leave 750 letters.
  for (int i = 0; i < 4000; ++i) body += "é";  // two bytes each
  fixture_.write("knowledge/experts/product-manager/long.md", body);
  const auto result = load_expert_knowledge(fixture_.runner(), request_, {"product-manager"});
  std::string expected_body;
  for (int i = 0; i < 1500; ++i) expected_body += "é";
  EXPECT_EQ(result.system, "SYSTEM" + entry("Expert reference", "long.md", expected_body));
}

// The seat files are written in the reverse of the order passed in, so creation order cannot
// produce the expected text. Custom knowledge follows the seats under its own label.
TEST_F(DocsExpertKnowledge, SeatsInOrderThenCustomKnowledge) {
  fixture_.write("knowledge/experts/uiux-designer/u.md", "tokens");
  fixture_.write("knowledge/experts/frontend-lead/f.md", "components");
  fixture_.write("team-notes/c.md", "house rules");
  // The relative setting is resolved against the project root, where team-notes/c.md was just
  // written.
  fixture_.write(".tolvarrc", "[experts]\ncustom_knowledge = \"team-notes\"\n");
  const auto result = load_expert_knowledge(fixture_.runner(), request_, {"frontend-lead", "uiux-designer"});
  EXPECT_EQ(result.system, "SYSTEM" + entry("Expert reference", "f.md", "components") +
                               entry("Expert reference", "u.md", "tokens") +
                               entry("Custom knowledge", "c.md", "house rules"));
}

TEST_F(DocsExpertKnowledge, CustomKnowledgeAloneAndItsForms) {
  // Lives outside the project root and must stay in scope until the loop ends, because the first
  // case reads abs.md from it.
  test_support::TempDir elsewhere;
  test_support::write_file(elsewhere.path() / "abs.md", "absolute");
  fixture_.write("notes.md", "a file, not a directory");
  // A setting that resolved to the project root would pull this file in and break the expected
  // text.
  fixture_.write("README.md", "the project root itself");
  struct Case {
    std::string setting;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"custom_knowledge = \"" + elsewhere.path().string() + "\"", entry("Custom knowledge", "abs.md", "absolute")},
      {"custom_knowledge = \"notes.md\"", ""},
      {"custom_knowledge = \"\"", ""},
  };
  for (const auto& c : cases) {
    // The same runner serves all the cases, so the loader must read the settings again on each
    // call; a remembered first setting would add abs.md to the later results.
    fixture_.write(".tolvarrc", "[experts]\n" + c.setting + "\n");
    const auto result = load_expert_knowledge(fixture_.runner(), request_, {"product-manager"});
    EXPECT_EQ(result.system, "SYSTEM" + c.expected) << c.setting;
  }
  // Without an experts directory there is no loading line, custom knowledge or not.
  EXPECT_TRUE(fixture_.log().lines().empty());
}

}  // namespace
}  // namespace tolvar::agent::pipeline
