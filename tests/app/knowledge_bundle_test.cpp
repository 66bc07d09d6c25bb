// The embedded knowledge tree: reading the archive, counting, extraction.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/commands/init.hpp"
#include "app/knowledge/bundle.hpp"
#include "tui/commands/seed_knowledge.hpp"
#include <algorithm>
#include "tar_image.hpp"
#include "temp_dir.hpp"

namespace tolvar::app::knowledge {
namespace {

namespace fs = std::filesystem;

using testing::tar_image;

using testing::slurp;
using testing::TempDir;

// Files and directories are sorted together by name at each level, whatever the archive order:
// `z.md, b/two.md, a.md, b/one.md` becomes `a.md`, `b`, `z.md`. Paths are given in full from the
// root. `std::get` throws on the other kind of entry, so each access checks the kind too.
TEST(KnowledgeBundle, TreeFromArchiveIsSortedByNameWithPaths) {
  const std::string image = tar_image({{"z.md", "zz"}, {"b/two.md", "2"}, {"a.md", "aa"}, {"b/one.md", "1"}});
  const BundleDir tree = tree_from_tar(image);
  ASSERT_EQ(tree.entries.size(), 3u);
  EXPECT_EQ(std::get<BundleFile>(tree.entries[0]).path, "a.md");
  const auto& dir = std::get<BundleDir>(tree.entries[1]);
  EXPECT_EQ(dir.path, "b");
  EXPECT_EQ(std::get<BundleFile>(dir.entries[0]).path, "b/one.md");
  EXPECT_EQ(std::get<BundleFile>(dir.entries[1]).contents, "2");
  EXPECT_EQ(std::get<BundleFile>(tree.entries[2]).contents, "zz");
}

TEST(KnowledgeBundle, LongNamesComeFromPaxHeaders) {
  // The last component has 153 characters, more than the 100 bytes of a tar header's name field,
  // so splitting the path at the slash does not help either.
  const std::string long_name = "deep/" + std::string(150, 'n') + ".md";
  const std::string tree_image = tar_image({{long_name, "body"}});
  const BundleDir tree = tree_from_tar(tree_image);
  const auto& dir = std::get<BundleDir>(tree.entries.at(0));
  EXPECT_EQ(std::get<BundleFile>(dir.entries.at(0)).path, long_name);
  EXPECT_EQ(std::get<BundleFile>(dir.entries.at(0)).contents, "body");
}

TEST(KnowledgeBundle, TruncatedArchiveIsAnError) {
  std::string image = tar_image({{"a.md", std::string(1000, 'x')}});
  // A tar header takes 512 bytes. With one in front, the cut at 700 leaves 188 of the 1000 body
  // bytes: the header is whole but promises more than is there.
  image.resize(700);
  EXPECT_ANY_THROW(tree_from_tar(image));
}

TEST(KnowledgeBundle, FileCountCoversSubdirectories) {
  const std::string tree_image = tar_image({{"a.md", ""}, {"b.md", ""}, {"s/1.md", ""}, {"s/2.md", ""}, {"s/t/3.md", ""}});
  const BundleDir tree = tree_from_tar(tree_image);
  // Two files at the top, two in `s` and one in `s/t` make 5. The directories themselves are not
  // counted, or the result would be 7.
  EXPECT_EQ(bundle_file_count(tree), 5u);
  EXPECT_EQ(bundle_file_count(BundleDir{}), 0u);
}

// Extraction merges into the target: a file of the same name is replaced and others stay. A dotted
// directory is skipped with all it holds, even if the names inside it have no dot.
TEST(KnowledgeBundle, ExtractionSkipsDottedNamesAndKeepsOtherFiles) {
  TempDir tmp;
  std::ofstream(tmp.path() / "a.md") << "old";
  std::ofstream(tmp.path() / "old.md") << "stays";
  const std::string tree_image = tar_image({{"a.md", "new"}, {".hidden", "x"}, {".git/config", "x"}, {"d/e.md", "e"}});
  const BundleDir tree = tree_from_tar(tree_image);
  // The result is an error value, so false means success.
  ASSERT_FALSE(extract_bundle_dir(tree, tmp.path()));
  EXPECT_EQ(slurp(tmp.path() / "a.md"), "new");
  EXPECT_EQ(slurp(tmp.path() / "old.md"), "stays");
  EXPECT_EQ(slurp(tmp.path() / "d" / "e.md"), "e");
  EXPECT_FALSE(fs::exists(tmp.path() / ".hidden"));
  EXPECT_FALSE(fs::exists(tmp.path() / ".git"));
}

// The target itself is not created for files lying directly in it. A subdirectory is created
// together with its missing parents, so `made` comes into being through `made/sub`.
TEST(KnowledgeBundle, MissingTargetFailsForFilesButIsCreatedForDirectories) {
  TempDir tmp;
  const std::string with_file_image = tar_image({{"a.md", "a"}});
  const BundleDir with_file = tree_from_tar(with_file_image);
  EXPECT_TRUE(extract_bundle_dir(with_file, tmp.path() / "missing"));
  const std::string only_dirs_image = tar_image({{"sub/a.md", "a"}});
  const BundleDir only_dirs = tree_from_tar(only_dirs_image);
  EXPECT_FALSE(extract_bundle_dir(only_dirs, tmp.path() / "made"));
  EXPECT_EQ(slurp(tmp.path() / "made" / "sub" / "a.md"), "a");
}

TEST(KnowledgeBundle, EmbeddedTreeIsTheRepositoryKnowledgeFolder) {
  const fs::path root = fs::path(TOLVAR_SOURCE_DIR) / "knowledge";
  std::uint64_t expected = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    // The walk also enters dotted directories, so the whole path is tested: the first check
    // catches `.git/config`, the second `a/.x/b.md`.
    const bool dotted = rel.front() == '.' || rel.find("/.") != std::string::npos;
    if (!entry.is_regular_file() || dotted) continue;
    ++expected;
  }
  const BundleDir& tree = embedded_knowledge_tree();
  EXPECT_EQ(bundle_file_count(tree), expected);
  // Keeps the test from passing on two empty trees, whose counts would be equal as well.
  EXPECT_GE(expected, 2u);

  TempDir tmp;
  ASSERT_FALSE(extract_bundle_dir(tree, tmp.path()));
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), tmp.path());
    // Compares from the extracted side, so an extra or altered file fails here, while the equal
    // counts above cover files absent from the tree.
    EXPECT_EQ(slurp(entry.path()), slurp(root / rel)) << rel;
  }
  // The documents keep their CR LF line ends.
  const std::string playbook = slurp(tmp.path() / "high-quality-engineering-playbook.md");
  EXPECT_TRUE(playbook.starts_with("---\r\n"));
  // After `---`, the pair is found at 3 and the line feed at 4, so the first line feed belongs to
  // a CR LF.
  EXPECT_EQ(playbook.find("\n"), playbook.find("\r\n") + 1);
}

}  // namespace
}  // namespace tolvar::app::knowledge

namespace tolvar::app::knowledge {
namespace {

// `/init` in the terminal UI copies these from the carried corpus: each is
// there, among the documents `tolvar init` copies, with its front matter and
// (for a design system) the parts the design-system summary reads.
TEST(CarriedKnowledge, HoldsEveryFileTheUiInitShips) {
  const commands::CorpusLookup lookup = commands::embedded_corpus_lookup();
  const auto init_paths = commands::design_document_paths();
  for (const std::string_view path : tui::shipped_knowledge_paths()) {
    // The UI paths start with `knowledge/`, while the lookup and the init list are relative to
    // that folder. The prefix is cut by length without being compared.
    const std::string_view relative = path.substr(std::string_view("knowledge/").size());
    EXPECT_NE(std::find(init_paths.begin(), init_paths.end(), relative), init_paths.end()) << path;
    const auto text = lookup(relative);
    // Must stop the test on failure, because the lines below dereference the text.
    ASSERT_TRUE(text.has_value()) << path;
    EXPECT_TRUE(text->starts_with("---\r\nid: ")) << path;  // the corpus keeps CR LF line ends
    for (const std::string_view field :
         {"title:", "domain:", "category:", "difficulty:", "tags:", "quality_score:", "last_updated:"}) {
      EXPECT_NE(text->find(field), std::string_view::npos) << path << " " << field;
    }
    // The craft rules file shares the folder but describes no single system, so it is exempt from
    // these parts.
    if (relative.starts_with("design-systems/") && !relative.ends_with("00-craft-rules.md")) {
      for (const std::string_view part :
           {"\r\n> ", "## When to use", "--color-bg:", "--color-primary:", "**Headings**:", "**Body**:"}) {
        EXPECT_NE(text->find(part), std::string_view::npos) << path << " " << part;
      }
    }
  }
  EXPECT_NE(lookup("design-systems/modern-minimal.md")->find("> Precise, geometric, whitespace-first."),
            std::string_view::npos);
}

}  // namespace
}  // namespace tolvar::app::knowledge
