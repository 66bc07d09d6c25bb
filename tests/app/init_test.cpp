/*
 * Runs workspace initialisation on temporary directories and checks both the files it leaves and
 * the summary it prints. Nearly all runs go through one helper that supplies a two-document corpus
 * and returns the printed text, while errors pass through to the test. Several tests initialise
 * the same root twice, because what a run may overwrite depends on what an earlier run or the user
 * left there. Others call the starter texts, the block splicing and the analysis section directly.
 * HOME points into the temporary directory during the runs, and the language is set explicitly
 * because the text depends on it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "agent/state/config.hpp"
#include "app/commands/init.hpp"
#include "core/error.hpp"
#include "core/version.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// A corpus that carries only two of the documents init copies.
CorpusLookup small_corpus() {
  return [](std::string_view relative) -> std::optional<std::string_view> {
    // The map is static because the lookup hands out views into its strings, which must outlive
    // the call. The transparent comparator lets find() take a string_view without building a
    // string first.
    static const std::map<std::string, std::string, std::less<>> docs = {
        {"design-systems/modern-minimal.md", "# Modern minimal\n\nSpacing scale 4/8/16.\n"},
        {"backend/01-standards/auth-implementation.md", "# Auth\n"},
    };
    const auto it = docs.find(relative);
    // An empty result means the corpus lacks the document. Initialisation then skips it and
    // carries on.
    if (it == docs.end()) return std::nullopt;
    return std::string_view(it->second);
  };
}

InitOptions with_slug(std::optional<std::string> slug) {
  InitOptions options;
  options.slug = std::move(slug);
  return options;
}

InitOptions forced() {
  InitOptions options;
  options.force = true;
  return options;
}

std::string init(const fs::path& root, InitOptions options = {}) {
  // The root always comes from the first argument and replaces whatever the options held.
  options.project_root = root;
  std::ostringstream out;
  run_init(options, out, small_corpus());
  return out.str();
}

// Member order matters here: `home` and `root` are built from `dir`, so `dir` must be declared
// first. Destruction runs the other way, so HOME is restored before the directory goes.
class WorkspaceInit : public ::testing::Test {
 protected:
  TempDir dir;
  test_support::ScopedEnv home{"HOME", (dir.path() / "home").c_str()};
  // The directory is not created here, so the first run has to make it. Its last component,
  // my-app, becomes the slug when none is given.
  fs::path root = dir.path() / "my-app";
  // The lines are pinned in English.
  test_support::ScopedLang lang{i18n::Lang::En};
};

TEST_F(WorkspaceInit, FirstRunWritesManifestStartersAndTheManagedBlock) {
  const std::string out = init(root);
  EXPECT_NE(read_file(root / "tolvar.yaml").find("my-app"), std::string::npos);
  EXPECT_EQ(read_file(root / ".tolvarrc"), starter_tolvarrc());
  EXPECT_EQ(read_file(root / ".tolvar" / "rules.toml"), starter_rules_toml());
  EXPECT_EQ(read_file(root / ".gitignore"), starter_gitignore());
  const std::string claude = read_file(root / "CLAUDE.md");
  // CLAUDE.md is the starter text followed by the managed block. The begin marker stands directly
  // above the heading, and the end marker with its line break closes the file.
  EXPECT_TRUE(claude.starts_with(starter_claude_md())) << claude;
  EXPECT_NE(claude.find(std::string(kProjectBlockBegin) + "\n## Project (auto-analyzed"), std::string::npos);
  EXPECT_TRUE(claude.ends_with(std::string(kProjectBlockEnd) + "\n"));

  // Only the documents the corpus carries are copied, byte for byte.
  EXPECT_EQ(read_file(root / "knowledge/design-systems/modern-minimal.md"), "# Modern minimal\n\nSpacing scale 4/8/16.\n");
  EXPECT_TRUE(fs::exists(root / "knowledge/backend/01-standards/auth-implementation.md"));
  EXPECT_FALSE(fs::exists(root / "knowledge/design-systems/tech-utility.md"));
  // The full list has 68 entries, yet only the two in the test corpus reach the disk. That is also
  // where the 2 in the summary's design line comes from.
  EXPECT_EQ(design_document_paths().size(), 68u);

  // The scan's marker is taken back: init does not adopt the workspace.
  EXPECT_FALSE(fs::exists(root / ".tolvar" / "adopt.json"));
  EXPECT_FALSE(fs::exists(root / "TOLVAR.md"));

  // The whole summary is compared, so the order of its lines is fixed too: the files handled along
  // the way come first, the manifest and the next steps last.
  const std::string r = root.string();
  // Nothing init wrote (the two design documents, CLAUDE.md, tolvar.yaml)
  // counts as the project's source.
  EXPECT_EQ(out, "  config:  " + r + "/.tolvarrc\n" + "  claude:  " + r + "/CLAUDE.md\n" +
                     "  project: none · 0 source files · 0 commands (CLAUDE.md ## Project refreshed)\n" +
                     "  rules:   " + r + "/.tolvar/rules.toml\n" + "  gitignore: " + r + "/.gitignore\n" +
                     "Tolvar workspace initialised.\n" + "  manifest: " + r + "/tolvar.yaml\n" +
                     "  spec: TOLVAR_HOST_SPEC_V1 | level: L3 | profile: standard | slug: my-app\n" +
                     "  design: 2 files scaffolded into knowledge/\n" + "\nNext steps:\n" +
                     "  tolvar                          # launch the TUI (recommended)\n" +
                     "  tolvar run \"<requirement>\"      # or scripted / CI form\n" + "\nInside the TUI:\n" +
                     "  /claude, /codex, /opencode   switch base CLI (each uses its OWN login + model)\n" +
                     "  /status                      show the active base and its driving model\n");
}

TEST_F(WorkspaceInit, OnlyTheProjectsOwnFilesCountAsItsSource) {
  // These two files are the entire source count of 2. The copied Markdown documents would raise it
  // if they were counted.
  write_file(root / "package.json", R"({"scripts": {"test": "node --test"}})");
  write_file(root / "server.js", "require('http').createServer().listen(3000);\n");
  const std::string first = init(root);
  EXPECT_NE(first.find("  project: node · 2 source files · "), std::string::npos) << first;
  // A second run finds the copied documents already there: still not the project's.
  const std::string second = init(root);
  EXPECT_NE(second.find("  project: node · 2 source files · "), std::string::npos) << second;
}

TEST_F(WorkspaceInit, SecondRunIsIdempotentAndSplicesTheBlockInPlace) {
  init(root);
  // A user's edit that the second run has to leave alone.
  write_file(root / ".tolvarrc", "# mine\n");
  const std::string claude = read_file(root / "CLAUDE.md");
  const std::size_t begin = claude.find(kProjectBlockBegin);
  // Adding the marker's length puts `end` just past the end marker, so the substring below holds
  // the complete block with both markers.
  const std::size_t end = claude.find(kProjectBlockEnd) + kProjectBlockEnd.size();
  // The starter text is dropped and the block placed between two lines of the user's own. The
  // rerun must find it by its markers, not by its position in the file.
  write_file(root / "CLAUDE.md", "before\n" + claude.substr(begin, end - begin) + "\nafter\n");
  const auto manifest_time = fs::last_write_time(root / "tolvar.yaml");

  const std::string out = init(root);
  // These four lines are printed only when the run writes the files concerned, so here they must
  // be missing. The rules line appears on a rerun as well.
  EXPECT_EQ(out.find("  config:"), std::string::npos);
  EXPECT_EQ(out.find("  claude:"), std::string::npos);
  EXPECT_EQ(out.find("  gitignore:"), std::string::npos);
  EXPECT_EQ(out.find("  design:"), std::string::npos);
  EXPECT_NE(out.find("  rules:   "), std::string::npos);
  EXPECT_EQ(read_file(root / ".tolvarrc"), "# mine\n");
  // An unchanged time shows that a matching manifest is not rewritten, not even with identical
  // content.
  EXPECT_EQ(fs::last_write_time(root / "tolvar.yaml"), manifest_time);

  const std::string after = read_file(root / "CLAUDE.md");
  EXPECT_TRUE(after.starts_with("before\n" + std::string(kProjectBlockBegin))) << after;
  // The new block brings its own line break and the one that stood after the old end marker stays,
  // hence two before `after`.
  EXPECT_TRUE(after.ends_with(std::string(kProjectBlockEnd) + "\n\nafter\n")) << after;
  // Searching again from one character past the first marker proves that no second block was
  // added.
  EXPECT_EQ(after.find(kProjectBlockBegin, after.find(kProjectBlockBegin) + 1), std::string::npos);
}

TEST_F(WorkspaceInit, HandEditedManifestIsRefusedWithoutForce) {
  init(root);
  // Both files are removed so that their absence after the refusal shows something: the manifest
  // is checked before any of the others is written.
  fs::remove(root / "CLAUDE.md");
  fs::remove(root / ".tolvarrc");
  write_file(root / "tolvar.yaml", "spec:\n  version: mine\n");
  try {
    init(root);
    FAIL() << "a hand-edited manifest was overwritten";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "write " + (root / "tolvar.yaml").string());
    // This has to be an ASSERT, because front() on an empty list is undefined. The outer message
    // names only the file, and the reason with the `--force` hint sits in the first cause.
    ASSERT_FALSE(e.causes().empty());
    EXPECT_NE(e.causes().front().find("already exists and differs from the shipped template; pass --force to overwrite"),
              std::string::npos);
  }
  EXPECT_FALSE(fs::exists(root / "CLAUDE.md"));
  EXPECT_FALSE(fs::exists(root / ".tolvarrc"));
  EXPECT_EQ(read_file(root / "tolvar.yaml"), "spec:\n  version: mine\n");

  // A different slug renders a different manifest: refused the same way.
  EXPECT_THROW(init(root, with_slug("other")), Error);

  // With force, the same hand-edited manifest is replaced by the rendered one.
  init(root, forced());
  EXPECT_NE(read_file(root / "tolvar.yaml").find("TOLVAR_HOST_SPEC_V1"), std::string::npos);
}

TEST_F(WorkspaceInit, NeverWritesThroughASymbolicLink) {
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside / "design-systems");
  write_file(outside / "victim.md", "keep me\n");
  fs::create_directories(root);
  // Three kinds of link are covered: one to an existing file, one to a directory and one to a
  // target that does not exist.
  fs::create_symlink(outside / "victim.md", root / "CLAUDE.md");
  fs::create_symlink(outside, root / "knowledge");
  // An existence check follows links and reports a dangling one as absent. Writing on that basis
  // would create the target outside the workspace, so the link itself has to be detected.
  fs::create_symlink(outside / "gone", root / ".gitignore");

  const std::string out = init(root);
  EXPECT_EQ(read_file(outside / "victim.md"), "keep me\n");
  EXPECT_FALSE(fs::exists(outside / "design-systems" / "modern-minimal.md"));
  EXPECT_FALSE(fs::exists(outside / "gone"));
  // The run still succeeds. It leaves out the linked files and prints no line for work it did not
  // do.
  EXPECT_EQ(out.find("  project:"), std::string::npos);
  EXPECT_EQ(out.find("  design:"), std::string::npos);

  TempDir other;
  write_file(other.path() / "real.yaml", "x: 1\n");
  // The manifest is treated more strictly than the other files: a link in its place is an error,
  // and force does not override that.
  fs::create_symlink(other.path() / "real.yaml", other.path() / "tolvar.yaml");
  std::ostringstream ignored;
  EXPECT_THROW(run_init(InitOptions{.slug = std::nullopt, .project_root = other.path(), .force = true}, ignored, small_corpus()), Error);
  EXPECT_EQ(read_file(other.path() / "real.yaml"), "x: 1\n");
}

TEST_F(WorkspaceInit, AnAdoptedWorkspaceKeepsItsRefreshedMarkerAndBrief) {
  fs::create_directories(root / ".tolvar");
  // The marker exists before the run, and this is what makes init keep it. In a workspace without
  // one, the marker from the scan is removed again.
  write_file(root / ".tolvar" / "adopt.json", "{}");
  write_file(root / "TOLVAR.md", "my brief\n");
  init(root);
  EXPECT_TRUE(fs::exists(root / ".tolvar" / "adopt.json"));
  // Content other than the placeholder shows that the marker was rewritten by the scan, not merely
  // left in place.
  EXPECT_NE(read_file(root / ".tolvar" / "adopt.json"), "{}");
  // The scan refreshed the brief of the adopted workspace.
  EXPECT_NE(read_file(root / "TOLVAR.md"), "my brief\n");
}

TEST_F(WorkspaceInit, EmptySlugFallsBackToTheDirectoryName) {
  // An option that is set but empty counts the same as one that is not set, so the slug is again
  // my-app.
  const std::string out = init(root, with_slug(""));
  EXPECT_NE(out.find("| slug: my-app\n"), std::string::npos);
}

TEST(WorkspaceInitStarter, TheConfigurationsCommentsAreInTheLanguageAndItsValuesReadBack) {
  // The values a new project starts with: the defaults, but the offline engine.
  agent::state::ProjectConfig starting;
  starting.knowledge.engine = "bm25";
  const struct {
    i18n::Lang lang;
    std::string_view line;
  } cases[] = {
      {i18n::Lang::En, "threshold = 90           # minimum weighted score to pass the quality gate\n"},
      {i18n::Lang::ZhCn, "threshold = 90           # 通过质量门所需的最低加权分\n"},
      {i18n::Lang::ZhTw, "threshold = 90           # 通過品質門所需的最低加權分\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(i18n::code(c.lang));
    test_support::ScopedLang lang(c.lang);
    const std::string text = starter_tolvarrc();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    // A comment's second line stays in the comments' column.
    EXPECT_NE(text.find("\n                         # "), std::string::npos) << text;
    // The parsed result is compared as a whole, so a translated comment that damaged the syntax or
    // shifted a value in any language would show up here.
    EXPECT_EQ(agent::state::parse_project_config(text), starting) << text;
  }
}

// Whether git, reading the repository at `root`, ignores `relative`.
bool git_ignores(const fs::path& root, const std::string& relative) {
  // Global and system configuration are switched off, so a developer's own exclude rules cannot
  // affect the result. With `-q`, git check-ignore prints nothing and answers through its exit
  // status.
  const std::string command = "cd '" + root.string() + "' && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git check-ignore -q '" +
                              relative + "'";
  // Status 0 means ignored. Any other status gives false, including a failure of git itself, so
  // the repository must be initialised before the call.
  return std::system(command.c_str()) == 0;
}

// The lines of `text` that are not comments: what a reader of the file acts on.
std::vector<std::string> uncommented_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // find() returns npos for a last line without a line break, and min() turns that into the end
    // of the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    // Only lines with `#` in the first column are dropped, while blank lines stay. For example,
    // "a\n#b\n\nc" gives "a", "" and "c".
    if (!line.starts_with("#")) lines.emplace_back(line);
    // Steps over the line break. After a final one, `start` equals the size and the loop ends
    // without adding an empty line.
    start = end + 1;
  }
  return lines;
}

// The .gitignore and CLAUDE.md init writes speak the reader's language and
// mean the same in each: git ignores the same paths, the base is sent to the
// same coach file and the same next command, and a second init in another
// language replaces the project block instead of adding one.
TEST(WorkspaceInitStarter, TheGitignoreAndClaudeMdReadTheSameInEveryLanguage) {
  const struct {
    i18n::Lang lang;
    std::string_view gitignore_comment;
    std::string_view claude_heading;
    std::string_view project_line;
  } cases[] = {
      {i18n::Lang::En, "# Tolvar runtime data", "## How this works\n", "  project: none · 0 source files"},
      {i18n::Lang::ZhCn, "# Tolvar 运行数据", "## 工作方式\n", "  项目：未识别 · 0 个源码文件"},
      {i18n::Lang::ZhTw, "# Tolvar 執行資料", "## 運作方式\n", "  專案：未識別 · 0 個原始碼檔案"},
  };
  std::vector<std::string> english_rules;
  {
    test_support::ScopedLang lang(i18n::Lang::En);
    // The English rules are the reference for every language, English included. They are read in a
    // scope of their own so that the language is reset before the loop.
    english_rules = uncommented_lines(starter_gitignore());
  }
  TempDir dir;
  test_support::ScopedEnv home{"HOME", (dir.path() / "home").c_str()};
  const fs::path shared = dir.path() / "shared";
  for (const auto& c : cases) {
    SCOPED_TRACE(i18n::code(c.lang));
    test_support::ScopedLang lang(c.lang);
    const fs::path root = dir.path() / std::string(i18n::code(c.lang));
    fs::create_directories(root);
    // git check-ignore works only inside a repository, so each language gets one of its own.
    test_support::git_in(root, "init -q");
    const std::string out = init(root);
    EXPECT_NE(out.find(c.project_line), std::string::npos) << out;
    // The English word for an unrecognised stack must not slip into a translated summary.
    if (c.lang != i18n::Lang::En) {
      EXPECT_EQ(out.find("none"), std::string::npos) << out;
    }

    const std::string gitignore = read_file(root / ".gitignore");
    EXPECT_TRUE(gitignore.starts_with(c.gitignore_comment)) << gitignore;
    // Equal rule lines are not quite enough, since a badly placed comment could still change the
    // meaning. The paths below are therefore put to git itself, both ignored and kept ones.
    EXPECT_EQ(uncommented_lines(gitignore), english_rules) << gitignore;
    for (const std::string path : {".tolvar/state.json", "output/app-prd.md", "opencode.json"})
      EXPECT_TRUE(git_ignores(root, path)) << path;
    for (const std::string path : {"src/main.js", "CLAUDE.md", ".tolvarrc", "tolvar.yaml"})
      EXPECT_FALSE(git_ignores(root, path)) << path;

    const std::string claude = read_file(root / "CLAUDE.md");
    EXPECT_NE(claude.find(c.claude_heading), std::string::npos) << claude;
    for (const std::string_view kept : {"`.tolvar/coach/CURRENT.md`", "`tolvar continue`", "`.tolvar/rules.toml`",
                                        "(research → docs → spec → frontend → backend → quality → delivery)"}) {
      // The phases' list is the same words in every language, in its language's parentheses.
      std::string wanted(kept);
      // Takes the ASCII parentheses off both ends and puts full-width ones in their place. size()
      // - 2 is the length without the first and last character, and the phases in between stay as
      // they are.
      if (c.lang != i18n::Lang::En && wanted.starts_with("(")) wanted = "（" + wanted.substr(1, wanted.size() - 2) + "）";
      EXPECT_NE(claude.find(wanted), std::string::npos) << wanted << "\n" << claude;
    }
    EXPECT_NE(claude.find(kVersion), std::string::npos);

    // One project, initialised again in each language in turn: one block, in the last language.
    fs::create_directories(shared);
    // From the second pass on, this directory already holds a block in the previous language. It
    // has to be found by the markers, which are the same in every language, and not by its
    // translated heading.
    init(shared);
    const std::string again = read_file(shared / "CLAUDE.md");
    const std::size_t begin = again.find(kProjectBlockBegin);
    ASSERT_NE(begin, std::string::npos) << again;
    EXPECT_EQ(again.find(kProjectBlockBegin, begin + 1), std::string::npos) << again;
    // The expected heading is looked up under the language set for this pass, so a block left over
    // from the previous one would fail.
    EXPECT_NE(again.find(std::string(kProjectBlockBegin) + "\n" + std::string(i18n::t("init.pb_heading")) + "\n"),
              std::string::npos)
        << again;
  }
}

TEST(WorkspaceInitBlock, SplicesOrAppendsTheProjectBlock) {
  const std::string section = "## Project\n";
  const std::string block = std::string(kProjectBlockBegin) + "\n## Project\n" + std::string(kProjectBlockEnd) + "\n";
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string b(kProjectBlockBegin), e(kProjectBlockEnd);
  // Empty or blank text becomes just the block. Otherwise the block is appended after exactly one
  // blank line, whatever line breaks ended the text, and leading spaces are kept. An existing pair
  // of markers is replaced together with its content, so `old` disappears while `a` and `z` stay.
  // An end marker ahead of the begin marker is not a pair: both remain as ordinary text and a new
  // block goes at the end.
  for (const Case& c : {
           Case{"", block},
           Case{" \n\t\n", block},
           Case{"# Notes\n\n\n", "# Notes\n\n" + block},
           Case{"  indented\n", "  indented\n\n" + block},
           Case{"a\n" + b + "\nold\n" + e + "\nz\n", "a\n" + block + "\nz\n"},
           Case{"a\n" + e + "\n" + b + "\n", "a\n" + e + "\n" + b + "\n\n" + block},
       }) {
    EXPECT_EQ(splice_project_block(c.before, section), c.after) << c.before;
  }
}

TEST(WorkspaceInitBlock, AnalysisSectionNamesWhatTheScanFound) {
  const test_support::ScopedLang lang{i18n::Lang::En};
  AdoptReport report;
  // The surrounding spaces must be trimmed, as the expected text has a bare `node`.
  report.stack = " node ";
  report.dev_server = "Vite dev server";
  report.indexed_files = 12;
  report.indexed_chunks = 40;
  report.api_endpoints = 3;
  // Commands are listed in the order given, not sorted: `test` comes before `build`.
  report.commands = {{"test", "npm test"}, {"build", "npm run build"}};
  report.adopted_at = "2026-01-02T03:04:05Z";
  EXPECT_EQ(project_analysis_section(report),
            "## Project (auto-analyzed by `tolvar init` - re-run to refresh)\n\n"
            "- **Stack**: node\n"
            "- **Dev server**: Vite dev server\n"
            "- **Indexed source**: 12 files -> 40 retrievable chunks\n"
            "- **API surface**: 3 endpoints reverse-derived to the contract baseline\n"
            "\n### Build / test / lint\n\n"
            "- **test**: `npm test`\n"
            "- **build**: `npm run build`\n"
            "\n_Last analyzed: 2026-01-02T03:04:05Z_\n");
  // A report without findings keeps only its heading and the stack line, which reads `unknown`.
  // The other lines, the command heading and the date are left out rather than printed with zeros
  // or blanks.
  AdoptReport empty;
  empty.stack = "";
  EXPECT_EQ(project_analysis_section(empty),
            "## Project (auto-analyzed by `tolvar init` - re-run to refresh)\n\n- **Stack**: unknown\n");
}

}  // namespace
}  // namespace tolvar::app::commands
