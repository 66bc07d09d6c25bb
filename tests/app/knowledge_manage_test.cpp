/*
 * Runs add, list, search and remove of custom knowledge sets in a throwaway project, comparing
 * exact messages with the files left behind. The fixture tests act through `run`, which gathers
 * the printed text and turns a thrown `Error` into a value, so output, error and disk can be
 * checked side by side. A set lives in `knowledge/custom/<name>` and has an entry in
 * `.tolvar/knowledge.json`; the two must stay in step, and refused actions must not harm either.
 * The closing test checks the extension rule by itself.
 */
#include "app/commands/knowledge_manage.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// An empty `error` means the action returned normally. `out` keeps what was printed even when the
// action failed part way.
struct Outcome {
  std::string out;
  std::optional<std::string> error;
};

// Catches `Error` alone, so any other exception escapes and fails the test. An omitted `target` or
// `name` is passed on as absent, which is not the same as an empty string.
Outcome run(const fs::path& root, std::string_view action, std::optional<std::string> target = std::nullopt,
            std::optional<std::string> name = std::nullopt) {
  Outcome outcome;
  std::ostringstream out;
  try {
    run_knowledge_manage(action, target, name, root, out);
  } catch (const Error& e) {
    outcome.error = e.message();
  }
  outcome.out = out.str();
  return outcome;
}

class KnowledgeManage : public ::testing::Test {
 protected:
  // These tests pin the messages' English texts.
  test_support::ScopedLang english_{i18n::Lang::En};
  fs::path root() const { return dir_.path() / "project"; }
  fs::path custom() const { return root() / "knowledge" / "custom"; }
  // A sibling of the project for source files. It does not exist until a test writes into it.
  fs::path outside() const { return dir_.path() / "outside"; }
  // Creates the bare project folder and nothing in it, so a later `knowledge` or `.tolvar` proves
  // that an action wrote something.
  void SetUp() override { fs::create_directories(root()); }

 private:
  TempDir dir_;
};

// Without a given name the set is called after the file without its extension: `guide.md` becomes
// `guide`.
TEST_F(KnowledgeManage, AddAFileCopiesItAndRegistersTheSet) {
  const fs::path source = outside() / "docs" / "guide.md";
  write_file(source, "# Guide\n");
  const auto added = run(root(), "add", source.string());
  ASSERT_FALSE(added.error) << *added.error;
  EXPECT_EQ(added.out, "[ok] Added knowledge 'guide'.\n  Files copied: 1\n  → " + (custom() / "guide").string() + "\n");
  EXPECT_EQ(read_file(custom() / "guide" / "guide.md"), "# Guide\n");
  // Pins the whole text of the registry, including key order, indentation and the final newline.
  // The source is stored as the path that was given.
  EXPECT_EQ(read_file(root() / ".tolvar" / "knowledge.json"),
            "{\n  \"entries\": {\n    \"guide\": {\n      \"name\": \"guide\",\n      \"source\": \"" +
                source.string() + "\",\n      \"file_count\": 1\n    }\n  }\n}\n");
  // No temporary file is left beside the registry.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root() / ".tolvar")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"knowledge.json"});
}

TEST_F(KnowledgeManage, AddADirectoryCopiesRegularMarkdownOnly) {
  const fs::path docs = outside() / "api";
  write_file(docs / "a.md", "a");
  write_file(docs / "nested" / "b.MD", "b");
  write_file(docs / "c.txt", "c");
  write_file(docs / "Makefile", "m");
  write_file(outside() / "secret.md", "secret");
  fs::create_symlink(outside() / "secret.md", docs / "d.md");
  const auto added = run(root(), "add", docs.string());
  ASSERT_FALSE(added.error) << *added.error;
  // The two are `a.md` and `nested/b.MD`: the extension is matched without regard to case and
  // subfolders are kept. The text file, the file without an extension and the link are passed over
  // without an error.
  EXPECT_NE(added.out.find("  Files copied: 2\n"), std::string::npos);
  EXPECT_EQ(read_file(custom() / "api" / "a.md"), "a");
  EXPECT_EQ(read_file(custom() / "api" / "nested" / "b.MD"), "b");
  // `symlink_status` looks at the link itself. A plain `exists` follows it and would report a
  // copied but dangling link as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(custom() / "api" / "d.md")));
  EXPECT_FALSE(fs::exists(custom() / "api" / "c.txt"));
  EXPECT_EQ(load_knowledge_registry(root()).entries.at("api"), (KnowledgeEntry{"api", docs.string(), 2}));

  const fs::path other = outside() / "other";
  write_file(other / "c.txt", "c");
  fs::create_symlink(outside() / "secret.md", other / "d.md");
  const auto none = run(root(), "add", other.string());
  // When nothing is left to copy, the skipped files become an error with counts by reason. `d.md`
  // counts as symlinked although its name ends in `.md`. No empty set directory remains.
  EXPECT_EQ(none.error, "no .md files found under " + other.string() +
                            " (1 non-markdown, 1 symlinked file(s) skipped). Tolvar only indexes regular Markdown "
                            "(.md); convert other docs to .md and avoid symlinks.");
  EXPECT_FALSE(fs::exists(custom() / "other"));
}

TEST_F(KnowledgeManage, ANonMarkdownFileIsRefusedAndItsNewDirectoryRemoved) {
  const fs::path notes = outside() / "notes.txt";
  write_file(notes, "n");
  const std::string message = "`" + notes.string() +
                              "` is not a Markdown file. Tolvar only indexes `.md` (the runtime RAG walker is "
                              "markdown-only); convert it to .md and retry.";
  EXPECT_EQ(run(root(), "add", notes.string()).error, message);
  EXPECT_FALSE(fs::exists(custom() / "notes"));
  // The first run removed the directory it had made for the set. This one existed before the
  // second run, so the failed add must leave it, even though it is empty.
  fs::create_directories(custom() / "notes");
  EXPECT_EQ(run(root(), "add", notes.string()).error, message);
  EXPECT_TRUE(fs::is_directory(custom() / "notes"));
  EXPECT_FALSE(fs::exists(root() / ".tolvar" / "knowledge.json"));
}

TEST_F(KnowledgeManage, UnsafeNamesFailBeforeAnythingIsCreated) {
  const fs::path source = outside() / "guide.md";
  write_file(source, "g");
  // `C:` and `a\b` would be ordinary file names on POSIX, yet they are refused too. The empty
  // string is an explicit name and does not fall back to the name of the source file.
  for (const std::string name : {"../x", "a/b", "", "C:", "..", "/abs", "a\\b"}) {
    const auto outcome = run(root(), "add", source.string(), name);
    EXPECT_EQ(outcome.error,
              "unsafe name `" + name + "` — must be a single path component (no '/', '..', or absolute path)")
        << name;
    EXPECT_FALSE(fs::exists(root() / "knowledge")) << name;
    EXPECT_FALSE(fs::exists(root() / ".tolvar")) << name;
  }
  // Removal applies the same rule before looking at the registry, or the error would be that the
  // set was not found.
  EXPECT_EQ(run(root(), "rm", "../x").error,
            "unsafe name `../x` — must be a single path component (no '/', '..', or absolute path)");
  // A trailing separator is not a second component.
  EXPECT_FALSE(run(root(), "add", source.string(), "set/").error);
  EXPECT_EQ(read_file(custom() / "set" / "guide.md"), "g");
}

TEST_F(KnowledgeManage, LinkedCustomDirectoryIsRefused) {
  const fs::path source = outside() / "guide.md";
  write_file(source, "g");
  const fs::path elsewhere = outside() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(root() / "knowledge");
  // Writing through this link would put the copies outside the project, so the add must fail
  // before the first file, the registry entry or any output.
  fs::create_directory_symlink(elsewhere, custom());
  const auto added = run(root(), "add", source.string());
  ASSERT_TRUE(added.error);
  EXPECT_NE(added.error->find("`" + custom().string() + "`"), std::string::npos) << *added.error;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(root() / ".tolvar"));
  EXPECT_EQ(added.out, "");
}

TEST_F(KnowledgeManage, RemoveNeverFollowsALinkedSetDirectory) {
  const fs::path source = outside() / "guide.md";
  write_file(source, "g");
  ASSERT_FALSE(run(root(), "add", source.string()).error);
  // Kept to show that a failed removal does not drop the entry while the directory is still in
  // place.
  const std::string registry = read_file(root() / ".tolvar" / "knowledge.json");
  // The set's directory is swapped for a link to a directory elsewhere.
  const fs::path precious = outside() / "precious";
  write_file(precious / "keep.md", "keep");
  // The removal deletes a whole directory tree, so following the link set up here would destroy
  // `precious`.
  fs::remove_all(custom() / "guide");
  fs::create_directory_symlink(precious, custom() / "guide");
  const auto removed = run(root(), "remove", "guide");
  ASSERT_TRUE(removed.error);
  EXPECT_NE(removed.error->find("`" + (custom() / "guide").string() + "`"), std::string::npos) << *removed.error;
  EXPECT_EQ(read_file(precious / "keep.md"), "keep");
  EXPECT_EQ(read_file(root() / ".tolvar" / "knowledge.json"), registry);

  // A linked `knowledge/custom` is refused the same way.
  fs::remove(custom() / "guide");
  fs::rename(custom(), outside() / "moved");
  fs::create_directory_symlink(precious, custom());
  // `guide` is still registered at this point, so the error comes from the linked parent and not
  // from a missing entry.
  EXPECT_TRUE(run(root(), "rm", "guide").error);
  EXPECT_EQ(read_file(precious / "keep.md"), "keep");
}

// A folder link could carry anyone's files into the project's knowledge
// (and from there into prompts): it is refused, not walked.
TEST_F(KnowledgeManage, FolderLinksAreNotFollowedOutOfTheProject) {
  const fs::path keys = outside() / "keys";
  write_file(keys / "id.md", "private");
  const fs::path link = outside() / "docs";
  fs::create_directory_symlink(keys, link);
  const auto linked = run(root(), "add", link.string());
  EXPECT_EQ(linked.error, "refusing to index `" + link.string() +
                              "`: it is a symbolic link to a folder (its files could lie anywhere on this host); give "
                              "the folder itself");

  // A folder named inside the project that lies outside it through a link on the way.
  fs::create_directories(keys / "sub");
  write_file(keys / "sub" / "b.md", "private");
  fs::create_directory_symlink(keys, root() / "vendor");
  // `sub` is a real directory and only `vendor` above it is a link, so looking at the last
  // component alone would not notice that the path leaves the project.
  const fs::path below_link = root() / "vendor" / "sub";
  const auto through = run(root(), "add", below_link.string());
  ASSERT_TRUE(through.error);
  // `rfind` with position 0 is a test for a prefix, because the message goes on after this part.
  EXPECT_EQ(through.error->rfind("refusing to index `" + below_link.string() +
                                     "`: a symbolic link on its path leads out of the project",
                                 0),
            0u)
      << *through.error;
  EXPECT_FALSE(fs::exists(root() / "knowledge"));
  EXPECT_FALSE(fs::exists(root() / ".tolvar"));

  // A folder inside the project is added as before, through a path spelled with `..` too.
  write_file(root() / "docs" / "a.md", "a");
  // The `..` stays within the project once resolved, and the set takes its name from the last
  // component, `docs`.
  EXPECT_FALSE(run(root(), "add", (root() / "docs" / ".." / "docs").string()).error);
  EXPECT_EQ(read_file(custom() / "docs" / "a.md"), "a");
}

// A FIFO (or socket, or device) is no document: refused with an error that
// says so, before anything is created or registered.
TEST_F(KnowledgeManage, SpecialFilesAreRefused) {
  fs::create_directories(outside());
  const fs::path fifo = outside() / "pipe.md";
  // The name ends in `.md`, so the extension check would accept it. Opening a FIFO for reading
  // blocks until a writer appears, so it has to be refused by its type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string message = "refusing to index `" + fifo.string() +
                              "`: it is not a regular file or folder (a FIFO, socket or device); Tolvar only indexes "
                              "regular Markdown (.md) files";
  EXPECT_EQ(run(root(), "add", fifo.string()).error, message);

  const fs::path docs = outside() / "notes";
  write_file(docs / "a.md", "a");
  const fs::path inner = docs / "z.md";
  ASSERT_EQ(::mkfifo(inner.c_str(), 0600), 0);
  const auto walked = run(root(), "add", docs.string());
  // Inside a folder a FIFO is not skipped as links and text files are. It stops the whole add, and
  // the valid `a.md` beside it is not copied either.
  EXPECT_EQ(walked.error, "refusing to index `" + inner.string() +
                              "`: it is not a regular file or folder (a FIFO, socket or device); Tolvar only indexes "
                              "regular Markdown (.md) files");
  EXPECT_FALSE(fs::exists(root() / "knowledge"));
  EXPECT_TRUE(load_knowledge_registry(root()).entries.empty());
}

TEST_F(KnowledgeManage, ListAndRemove) {
  EXPECT_EQ(run(root(), "list").out, "No custom knowledge added.\n");
  write_file(outside() / "zeta.md", "z");
  write_file(outside() / "alpha.md", "a");
  ASSERT_FALSE(run(root(), "add", (outside() / "zeta.md").string()).error);
  ASSERT_FALSE(run(root(), "add", (outside() / "alpha.md").string(), "api").error);
  // The list is ordered by set name and not by time of adding: `zeta` was added first but `api`
  // leads. `api` is the given name, while its source still shows `alpha.md`.
  EXPECT_EQ(run(root(), "ls").out, "Custom knowledge (2):\n  • api (1 files) ← " + (outside() / "alpha.md").string() +
                                       "\n  • zeta (1 files) ← " + (outside() / "zeta.md").string() + "\n");

  // Not registered: not found, even with a directory of that name.
  fs::create_directories(custom() / "loose");
  // The registry decides what can be removed, so a directory that someone placed there by hand is
  // kept.
  EXPECT_EQ(run(root(), "remove", "loose").error, "knowledge 'loose' not found");
  EXPECT_TRUE(fs::exists(custom() / "loose"));
  EXPECT_EQ(run(root(), "rm").error, "knowledge name required");

  const auto removed = run(root(), "rm", "zeta");
  EXPECT_EQ(removed.out, "[ok] Removed knowledge 'zeta'.\n");
  EXPECT_FALSE(fs::exists(custom() / "zeta"));
  EXPECT_EQ(load_knowledge_registry(root()).entries.count("zeta"), 0u);
  // Removing one set leaves the entries of the others in place.
  EXPECT_EQ(load_knowledge_registry(root()).entries.count("api"), 1u);
}

TEST_F(KnowledgeManage, CorruptRegistryReadsAsEmptyAndIsRewritten) {
  // The entry lacks its source and file count. One bad entry makes the whole registry read as
  // empty, and the next add writes it anew, so `x` is gone and the size below is 1.
  write_file(root() / ".tolvar" / "knowledge.json", "{\"entries\": {\"x\": {\"name\": \"x\"}}}");
  EXPECT_EQ(run(root(), "list").out, "No custom knowledge added.\n");
  write_file(outside() / "api.md", "a");
  ASSERT_FALSE(run(root(), "add", (outside() / "api.md").string()).error);
  const auto registry = load_knowledge_registry(root());
  ASSERT_EQ(registry.entries.size(), 1u);
  EXPECT_EQ(registry.entries.at("api"), (KnowledgeEntry{"api", (outside() / "api.md").string(), 1}));

  // Other accepted shapes: an array holding the map, a missing map, other members.
  write_file(root() / ".tolvar" / "knowledge.json", "[{\"k\": [\"k\", \"src\", 4]}]");
  // In the array form the members are read by position: name, source, file count.
  EXPECT_EQ(load_knowledge_registry(root()).entries.at("k"), (KnowledgeEntry{"k", "src", 4}));
  write_file(root() / ".tolvar" / "knowledge.json", "{\"version\": 2}");
  EXPECT_TRUE(load_knowledge_registry(root()).entries.empty());
  write_file(root() / ".tolvar" / "knowledge.json", "{\"entries\": {}} x");
  EXPECT_TRUE(load_knowledge_registry(root()).entries.empty());
}

TEST_F(KnowledgeManage, SearchCountsTermsAndKeepsTheTopTen) {
  // The custom folder does not exist yet. That counts as no match and is not an error.
  EXPECT_EQ(run(root(), "search", "retry").out, "No matches for 'retry'.\n");
  EXPECT_EQ(run(root(), "search", "").error, "query required: tolvar knowledge-manage search <query>");

  write_file(custom() / "ops" / "retry.md", "# Ops\nThe Retry rule: retry, RETRY.\r\nPolicy and policy.\n");
  write_file(custom() / "ops" / "retry.txt", "retry retry retry retry retry retry");
  const auto one = run(root(), "search", "Retry  Policy");
  // `retry` occurs three times and `policy` twice, without regard to case, which gives 5. The
  // doubled space adds no empty term but is echoed as typed. The text file with six hits is not
  // searched. The snippet is the first line with a hit, without its carriage return, and its own
  // full stop plus the `...` makes four dots.
  EXPECT_EQ(one.out, "Search results for 'Retry  Policy' (1):\n  [  5] " + (custom() / "ops" / "retry.md").string() +
                         " — The Retry rule: retry, RETRY....\n");

  for (int i = 0; i < 12; ++i) {
    // Numbering from 10 keeps two digits, so names sort as their numbers do. Every third file
    // starts with `xzebra`, which still scores 1 because a term also matches inside a word.
    write_file(custom() / "many" / ("doc" + std::to_string(10 + i) + ".md"),
               std::string(i % 3 == 0 ? 1 : 0, 'x') + "zebra " + std::string(100, 'z') + "\n");
  }
  const auto many = run(root(), "search", "zebra");
  std::istringstream lines(many.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Search results for 'zebra' (10):");
  std::vector<std::string> shown;
  while (std::getline(lines, line)) shown.push_back(line);
  ASSERT_EQ(shown.size(), 10u);
  // Equal scores keep walk order; the snippet is cut to 60 characters.
  EXPECT_EQ(shown[0],
            "  [  1] " + (custom() / "many" / "doc10.md").string() + " — xzebra " + std::string(53, 'z') + "...");
  // With twelve equal scores the first ten names stay, `doc10` to `doc19`, and the last two are
  // dropped.
  EXPECT_NE(shown[9].find("doc19.md"), std::string::npos);
}

TEST_F(KnowledgeManage, UnknownActionsAndMissingArguments) {
  // Actions are matched with their case, and the action is checked before its source path.
  EXPECT_EQ(run(root(), "ADD", "x").error, "unknown action: 'ADD' (use add/list/search/remove)");
  EXPECT_EQ(run(root(), "add").error, "source path required: tolvar knowledge-manage add <path>");
  EXPECT_EQ(run(root(), "add", (outside() / "missing.md").string()).error,
            "source not found: " + (outside() / "missing.md").string());
}

TEST(KnowledgeHelpers, MarkdownExtension) {
  EXPECT_TRUE(has_md_extension("a/b.md"));
  EXPECT_TRUE(has_md_extension("B.Md"));
  // A name made of a leading dot and letters has no extension in `std::filesystem` terms, so `.md`
  // is not a Markdown file.
  EXPECT_FALSE(has_md_extension(".md"));
  EXPECT_FALSE(has_md_extension("a.mdx"));
  EXPECT_FALSE(has_md_extension("md"));
}

}  // namespace
}  // namespace tolvar::app::commands
