/*
 * Checks how keywords are drawn from a request, which knowledge directory is chosen, which files
 * under it are gathered and how a path is scored against keywords. Two further tests pin the phase
 * chain of several task kinds and the audit row left behind by the frontend notes writer. Tests
 * that touch the disk build their own tree under a TempDir, so they share no files and need no
 * fixed order.
 */
#include "agent/learning/knowledge_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "agent/phases/writers.hpp"
#include "agent/quality/phase_chain.hpp"
#include "phases_test_support.hpp"

namespace tolvar::agent {
namespace {

namespace fs = std::filesystem;
using phases::testing::read_file;
using phases::testing::ScopedEnv;
using phases::testing::TempDir;

TEST(ExtractKeywords, AsciiRunsWithoutStopWords) {
  // Words come back in lower case, in order of first appearance and without repeats, so the
  // closing "kanban!" adds nothing. Hyphens split, giving "drag" and "drop". There is no stemming:
  // "board" and "boards" both stay.
  EXPECT_EQ(learning::extract_keywords("Build a Kanban board, with drag-and-drop SUPPORT for v2 boards; kanban!"),
            (std::vector<std::string>{"kanban", "board", "drag", "drop", "boards"}));
  // Text with no ASCII run gives an empty list, so a purely Chinese request has no keywords to
  // score with.
  EXPECT_TRUE(learning::extract_keywords("做一个看板应用").empty());
  // Digits belong to a run, so "api2go" stays whole. "x1" is dropped and "abc" kept, which puts
  // the shortest keyword at three characters.
  EXPECT_EQ(learning::extract_keywords("api2go x1 abc"), (std::vector<std::string>{"api2go", "abc"}));
}

TEST(KnowledgeRoot, ProjectThenVariableThenHome) {
  TempDir dir;
  const fs::path project = dir.path() / "p";
  const fs::path configured = dir.path() / "configured";
  const fs::path home = dir.path() / "home";
  fs::create_directories(project / "knowledge");  // exists but empty: not used
  fs::create_directories(configured);
  fs::create_directories(home / ".tolvar/knowledge");
  // HOME points into the temporary tree so that the knowledge directory of whoever runs the test
  // cannot change the result.
  ScopedEnv home_env("HOME", home.string());
  {
    ScopedEnv env("TOLVAR_KNOWLEDGE_DIR", configured.string());
    EXPECT_EQ(learning::knowledge_root(project), configured);
  }
  {
    // A variable naming a directory that does not exist is passed over, and the search goes on to
    // the home directory.
    ScopedEnv env("TOLVAR_KNOWLEDGE_DIR", (dir.path() / "missing").string());
    EXPECT_EQ(learning::knowledge_root(project), home / ".tolvar/knowledge");
  }
  // One markdown file is enough to make the project directory count, and it then wins over a
  // variable that names an existing directory.
  phases::testing::write_file(project / "knowledge/a.md", "x");
  ScopedEnv env("TOLVAR_KNOWLEDGE_DIR", configured.string());
  EXPECT_EQ(learning::knowledge_root(project), project / "knowledge");
  // With no candidate left, the project path is still returned although it has just been deleted.
  // Callers must therefore cope with a root that does not exist.
  fs::remove_all(home / ".tolvar");
  fs::remove_all(project / "knowledge");
  ScopedEnv unset("TOLVAR_KNOWLEDGE_DIR", std::nullopt);
  EXPECT_EQ(learning::knowledge_root(project), project / "knowledge");
}

TEST(CollectKnowledgeFiles, MarkdownOnlyAndDepthLimit) {
  TempDir dir;
  const fs::path k = dir.path() / "knowledge";
  phases::testing::write_file(k / "top.md", "x");
  phases::testing::write_file(k / ".md", "hidden name, no extension");
  phases::testing::write_file(k / "notes.MD", "upper-case extension");
  // The root is depth 0, so the directory 1/2/3/4 is depth 4 and still read, while 5 below it is
  // depth 5 and is not.
  phases::testing::write_file(k / "1/2/3/4/deep4.md", "x");
  phases::testing::write_file(k / "1/2/3/4/5/deep5.md", "x");
  std::vector<std::string> files;
  learning::collect_knowledge_files(k, files, 0);
  // Directory iteration has no fixed order, so the list is sorted before it is compared. Entries
  // are relative to the root.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"1/2/3/4/deep4.md", "top.md"}));
}

TEST(CollectKnowledgeFiles, NoNewDirectoryOnceTwoHundredAreHeld) {
  TempDir dir;
  const fs::path k = dir.path() / "knowledge";
  for (int i = 0; i < 205; ++i) phases::testing::write_file(k / "flat" / ("f" + std::to_string(i) + ".md"), "x");
  phases::testing::write_file(k / "zz-later" / "sub" / "late.md", "x");
  std::vector<std::string> files;
  learning::collect_knowledge_files(k / "flat", files, 0);
  EXPECT_EQ(files.size(), 205u);  // one directory is read whole
  // The vector carries over from the first call, so 205 names are already held and late.md is not
  // added. The limit stops new directories from being entered and does not cut the list to 200.
  learning::collect_knowledge_files(k / "zz-later", files, 0);
  EXPECT_EQ(files.size(), 205u);  // but no directory is entered past 200
}

TEST(ScorePath, NameAndContent) {
  TempDir dir;
  phases::testing::write_file(dir.path() / "k/auth-guide.md", "How to build LOGIN with sessions");
  const std::vector<std::string> keywords{"auth", "login", "sessions", "payments"};
  // "auth" in the name gives 2, "login" and "sessions" in the content give 1 each, and "payments"
  // gives 0, for 4 in total. Content is matched without regard to case, as LOGIN shows.
  EXPECT_EQ(learning::score_path("auth-guide.md", keywords, dir.path() / "k/auth-guide.md"), 4u);
  // A file that cannot be read is no error: the score of its name stands alone.
  EXPECT_EQ(learning::score_path("auth-guide.md", keywords, dir.path() / "k/missing.md"), 2u);
}

TEST(PhaseChain, KindsAndPreviewGate) {
  using state::Phase;
  using team::TaskKind;
  EXPECT_EQ(quality::phase_chain(TaskKind::Greenfield).size(), 9u);
  EXPECT_TRUE(quality::phase_chain_includes(TaskKind::FrontendOnly, Phase::PreviewConfirm));
  EXPECT_FALSE(quality::phase_chain_includes(TaskKind::FrontendOnly, Phase::Backend));
  EXPECT_FALSE(quality::phase_chain_includes(TaskKind::BackendOnly, Phase::PreviewConfirm));
  // Comparing whole vectors fixes the order of the phases as well as which ones are present.
  EXPECT_EQ(quality::phase_chain(TaskKind::DocsOnly),
            (std::vector<Phase>{Phase::Research, Phase::Docs, Phase::DocsConfirm}));
  EXPECT_EQ(quality::phase_chain(TaskKind::Refactor),
            (std::vector<Phase>{Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality}));
}

TEST(DefaultWriterServices, AuditRowsGoToTheToolCallLog) {
  TempDir dir;
  state::RunContext runner{dir.path(), "demo", "req", ""};
  phases::scaffold_frontend_notes(runner, team::TaskKind::Greenfield, phases::default_writer_services());
  const std::string log = read_file(dir.path() / ".tolvar/audit/tool-calls.jsonl");
  // A missing log reads as an empty string, so it fails here as a mismatch. Looking for fragments
  // leaves the other fields of the row free to change.
  EXPECT_NE(log.find("\"tool\":\"tolvar/agent.frontend\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"decision\":\"audit\""), std::string::npos);
  EXPECT_NE(log.find("QK-CODE-001"), std::string::npos);
  EXPECT_NE(log.find("demo-frontend-notes.md"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::agent
