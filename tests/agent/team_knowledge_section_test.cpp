// The knowledge block of the research brief: where the knowledge lives, the
// keyword digest used without retrieval, and the ranked retrieval list.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "agent/learning/knowledge_files.hpp"
#include "agent/team/knowledge_section.hpp"
#include "core/text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::team {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// A temporary tree whose environment points nowhere real: no staged corpus,
// no home learned stores, unless a test puts them there.
struct Workspace {
  // Members are built in declaration order, and the ScopedEnv members below read dir.path() in
  // their initialisers, so dir has to stay first. It is also destroyed last, after those guards.
  TempDir dir;
  fs::path project() const { return dir.path() / "project"; }
  fs::path home() const { return dir.path() / "home"; }
  // The constructor does not create this directory. Tests that want it write a file below it, and
  // the test for a missing knowledge directory depends on its absence.
  fs::path knowledge() const { return project() / "knowledge"; }
  ScopedEnv home_env{"HOME", (dir.path() / "home").c_str()};
  ScopedEnv tolvar_home{"TOLVAR_HOME", (dir.path() / "home").c_str()};
  ScopedEnv profile{"USERPROFILE", nullptr};
  ScopedEnv knowledge_dir{"TOLVAR_KNOWLEDGE_DIR", nullptr};

  // The project directory is created but home is not, so HOME names a path that does not exist and
  // cannot supply a corpus.
  Workspace() { fs::create_directories(project()); }
  // Writes a whole .tolvarrc, so a second call replaces the earlier settings. The caller passes
  // complete key lines, each with its own newline, to go under the [knowledge] header.
  void config(const std::string& knowledge_keys) {
    write_file(project() / ".tolvarrc", "[knowledge]\n" + knowledge_keys);
  }
  // Uses the same root that config() and knowledge() build on, so the rendered section sees the
  // settings and files a test has written.
  state::RunContext context(std::string requirement) const { return {project(), "demo", std::move(requirement), ""}; }
};

TEST(KnowledgeRoot, EmptyProjectDirectoryGivesWayToTheStagedCorpus) {
  struct Case {
    const char* name;
    bool project_has_file;
    bool variable_names_corpus;
    // Unset and set-but-empty are separate states here because both must fall through to
    // USERPROFILE, while a HOME with a value must not.
    std::optional<std::string> home;  // relative to the temp dir; "" = set but empty
    std::optional<std::string> userprofile;
    std::string expected;  // relative to the temp dir
  };
  // Rows run from the strongest source to the weakest: project content, the variable, the home
  // corpus, then the project path as the last resort. In the "bare" row with a profile, HOME has
  // no corpus and USERPROFILE has one, yet the answer is p/knowledge: a non-empty HOME settles
  // which home is searched, whether or not a corpus is found there.
  const std::vector<Case> cases{
      {"project with content wins", true, true, "home", std::nullopt, "p/knowledge"},
      {"variable before home", false, true, "home", std::nullopt, "staged"},
      {"home corpus", false, false, "home", std::nullopt, "home/.tolvar/knowledge"},
      {"empty HOME falls to USERPROFILE", false, false, "", "profile", "profile/.tolvar/knowledge"},
      {"unset HOME falls to USERPROFILE", false, false, std::nullopt, "profile", "profile/.tolvar/knowledge"},
      {"a set HOME without corpus decides", false, false, "bare", "profile", "p/knowledge"},
      {"nothing staged", false, false, "bare", std::nullopt, "p/knowledge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row keeps the a.md written for one case from giving the project content
    // in the next.
    TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "p/knowledge");  // exists, empty
    // These corpora stay empty and are still expected as results, so existing is enough for them.
    // The project directory is the one that needs content to win.
    fs::create_directories(root / "staged");
    fs::create_directories(root / "home/.tolvar/knowledge");
    fs::create_directories(root / "profile/.tolvar/knowledge");
    fs::create_directories(root / "bare");
    // This one file is the whole difference between the first two rows: with it p/knowledge wins,
    // without it the variable's directory does.
    if (c.project_has_file) write_file(root / "p/knowledge/a.md", "x");
    // Keeps three states apart: nullopt stays unset, "" stays an empty value, and "home" becomes
    // an absolute path. Without the empty check, root / "" would name the temp directory itself
    // and the empty-HOME row would test a set HOME.
    auto at = [&](const std::optional<std::string>& rel) -> std::optional<std::string> {
      if (!rel) return std::nullopt;
      return rel->empty() ? std::string() : (root / *rel).string();
    };
    // The three guards have to be in place before knowledge_root runs, and they last until the end
    // of the loop body.
    ScopedEnv var("TOLVAR_KNOWLEDGE_DIR", c.variable_names_corpus ? std::optional<std::string>((root / "staged").string())
                                                                  : std::nullopt);
    ScopedEnv home("HOME", at(c.home));
    ScopedEnv profile("USERPROFILE", at(c.userprofile));
    // With nothing staged the result is still the project's own path, not an empty one, so callers
    // have to cope with a directory that may be empty.
    EXPECT_EQ(learning::knowledge_root(root / "p"), root / c.expected);
  }
}

TEST(CollectKnowledgeFiles, ByteOrderAndEntriesThatLeadBackToTheFile) {
  TempDir dir;
  // The corpus itself lies below another directory named "knowledge".
  const fs::path root = dir.path() / "knowledge/corpus";
  // Upper case sorts before lower case by byte: "B.md" (0x42), "a/z.md" (0x61), "b.md" (0x62). The
  // three expected entries need a file system that keeps b.md and B.md apart.
  write_file(root / "b.md", "x");
  write_file(root / "B.md", "x");
  write_file(root / "a/z.md", "x");
  std::vector<std::string> entries;
  learning::collect_knowledge_files(root, entries, 0);
  // The text after "/knowledge/" would be "corpus/…", which joined to the
  // root names nothing: the full path stands instead.
  EXPECT_EQ(entries, (std::vector<std::string>{(root / "B.md").string(), (root / "a/z.md").string(),
                                               (root / "b.md").string()}));

  // With "knowledge" as the root's own last component, the text after it is "x/y.md", which joined
  // to the root does lead back to the file, so the short form is used.
  std::vector<std::string> usual;
  write_file(dir.path() / "p/knowledge/x/y.md", "x");
  learning::collect_knowledge_files(dir.path() / "p/knowledge", usual, 0);
  EXPECT_EQ(usual, std::vector<std::string>{"x/y.md"});
}

TEST(SmartKnowledgeDigest, MissingAndEmptyDirectories) {
  TempDir dir;
  // A missing directory and one without markdown give different notes, so a reader of the brief
  // can tell the two apart.
  EXPECT_EQ(smart_knowledge_digest(dir.path() / "none", "shop"), "_no `knowledge/` directory in this workspace._");
  // The directory k now exists and holds a file, but a .txt does not count, so the digest reports
  // it as empty.
  write_file(dir.path() / "k/readme.txt", "not markdown");
  EXPECT_EQ(smart_knowledge_digest(dir.path() / "k", "shop"), "_knowledge directory is empty._");
}

TEST(SmartKnowledgeDigest, ChineseOnlyRequirementTakesTheFirstSixByPath) {
  TempDir dir;
  const fs::path k = dir.path() / "knowledge";
  // The names are written out of order, so the sorted result cannot come from creation order. By
  // full path "sub/a.md" is last of the eight; sorted by file name alone it would come first. The
  // cut to six therefore drops h.md and sub/a.md.
  for (const char* name : {"h.md", "c.md", "sub/a.md", "g.md", "b.md", "f.md", "e.md", "d.md"})
    write_file(k / name, std::string("body of ") + name);
  // No file contains any of this requirement, yet six are still shown. Compare the shop test
  // below, where a file without a match is left out once others do match.
  const std::string digest = smart_knowledge_digest(k, "做一个在线商城");
  EXPECT_TRUE(digest.starts_with(
      "Selected 6 of 8 `knowledge/*.md` files (keyword-ranked against requirement):\n\n### `b.md`\n\nbody of b.md\n\n"))
      << digest;
  std::vector<std::string> shown;
  const std::regex heading("### `([^`]+)`");
  // Collects the headings in the order they appear, which checks both the selection and its order
  // without comparing the bodies.
  for (auto it = std::sregex_iterator(digest.begin(), digest.end(), heading); it != std::sregex_iterator(); ++it)
    shown.push_back((*it)[1]);
  EXPECT_EQ(shown, (std::vector<std::string>{"b.md", "c.md", "d.md", "e.md", "f.md", "g.md"}));
}

TEST(SmartKnowledgeDigest, OnlyShopSurvivesAndRanksByPathThenContent) {
  // Pins the precondition of the scores below: "build", "the", "system", "for" and "a" are all
  // dropped, so one keyword does the ranking.
  EXPECT_EQ(learning::extract_keywords("build the system for a shop"), std::vector<std::string>{"shop"});
  TempDir dir;
  const fs::path k = dir.path() / "knowledge";
  // Matches the keyword in neither path nor text, so it scores 0 and is left out: "3 of 4".
  write_file(k / "auth.md", "login flows");
  write_file(k / "notes.md", "A shop needs a cart.");          // content only: 1
  write_file(k / "shop/cart.md", "Carts and checkout.");        // path only: 2
  write_file(k / "shop/catalog.md", "The shop catalog lists"); // path and content: 3
  // Scores give catalog 3, cart 2, notes 1. Path order would have put notes.md ahead of both shop/
  // files, so the expected text can only come from ranking.
  const std::string digest = smart_knowledge_digest(k, "build the system for a shop");
  EXPECT_EQ(digest,
            "Selected 3 of 4 `knowledge/*.md` files (keyword-ranked against requirement):\n\n"
            "### `shop/catalog.md`\n\nThe shop catalog lists\n\n"
            "### `shop/cart.md`\n\nCarts and checkout.\n\n"
            "### `notes.md`\n\nA shop needs a cart.\n\n");
}

TEST(SmartKnowledgeDigest, SixHundredCharactersIsTheEdgeOfTheExcerpt) {
  TempDir dir;
  const fs::path k = dir.path() / "knowledge";
  std::string six_hundred;
  // Each of these characters takes three bytes in UTF-8, so the text is 600 characters but 1800
  // bytes. A limit counted in bytes would cut it at 200 characters.
  for (int i = 0; i < 600; ++i) six_hundred += "商";  // characters, not bytes
  // The blank space around the text must be trimmed before counting, otherwise this file would
  // pass 600 characters and be cut.
  write_file(k / "a-exact.md", "\n\n  " + six_hundred + "  \n");
  write_file(k / "b-longer.md", six_hundred + "铺");
  const std::string digest = smart_knowledge_digest(k, "商铺");
  EXPECT_NE(digest.find("### `a-exact.md`\n\n" + six_hundred + "\n\n"), std::string::npos);
  // The 601-character file keeps 600 characters and then gets a newline and the ellipsis, so the
  // mark comes on top of the limit. Retrieved chunks further down count it inside theirs.
  EXPECT_NE(digest.find("### `b-longer.md`\n\n" + six_hundred + "\n…\n\n"), std::string::npos);
  // The requirement contains this character too, so its absence shows that the 601st character was
  // dropped and also that the digest does not repeat the requirement.
  EXPECT_EQ(digest.find("铺"), std::string::npos);
}

TEST(SmartKnowledgeDigest, AFifoUnderAMarkdownNameIsUnreadableNotAHang) {
  TempDir dir;
  const fs::path k = dir.path() / "knowledge";
  write_file(k / "a.md", "real text");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // reader that opens by name without checking the file type would hang the test.
  ASSERT_EQ(::mkfifo((k / "b.md").c_str(), 0600), 0);
  const std::string digest = smart_knowledge_digest(k, "");
  // The unreadable entry keeps its heading and gets a placeholder, so it neither disappears nor
  // stops a.md from being shown.
  EXPECT_NE(digest.find("### `b.md`\n\n_(unreadable)_\n\n"), std::string::npos) << digest;
  EXPECT_NE(digest.find("### `a.md`\n\nreal text\n\n"), std::string::npos);
}

TEST(RenderKnowledgeSection, DisabledRetrievalGivesTheDigest) {
  Workspace ws;
  ws.config("enabled = false\n");
  write_file(ws.knowledge() / "shop.md", "# Shop\n\n## Cart\n\nA cart holds items.\n");
  const std::string section = render_knowledge_section(ws.context("an online shop"));
  // The digest is passed through unchanged, without the "Expert knowledge" heading that the
  // retrieval path adds.
  EXPECT_EQ(section, smart_knowledge_digest(ws.knowledge(), "an online shop"));
  // Equality alone would also hold if both calls returned the same "no directory" note. This makes
  // sure that a file was really selected.
  EXPECT_TRUE(section.starts_with("Selected 1 of 1 ")) << section;
}

TEST(RenderKnowledgeSection, NoKnowledgeDirectoryGivesNothing) {
  Workspace ws;
  ws.config("enabled = false\n");
  // smart_knowledge_digest would return a note for a missing directory; the section returns
  // nothing instead, so the brief gets no block at all.
  EXPECT_EQ(render_knowledge_section(ws.context("an online shop")), "");
}

// A corpus in which "checkout" lives in one section only.
void write_corpus(const Workspace& ws) {
  // The 500 filler characters push the payment section past the 400-character cut, so the
  // truncation checks have something to cut. Refunds avoids the word "checkout" to keep that term
  // in one section.
  write_file(ws.knowledge() / "commerce/checkout.md",
             "# Checkout\n\n## Payment flow\n\nThe checkout collects the payment token, confirms the order and "
             "sends the receipt. " + std::string(500, 'x') + "\n\n## Refunds\n\nRefunds reverse a captured payment.\n");
  write_file(ws.knowledge() / "ops/logging.md", "# Logging\n\n## Levels\n\nUse structured logs with levels.\n");
}

TEST(RenderKnowledgeSection, RetrievedChunksAreListedWithScoresAndCutBodies) {
  Workspace ws;
  ws.config("enabled = true\nengine = \"bm25\"\ntop_k = 4\n");
  write_corpus(ws);
  const std::string section = render_knowledge_section(ws.context("checkout payment token receipt"));
  ASSERT_FALSE(section.empty());
  // The number of chunks is left open, since top_k is an upper limit and fewer sections may match.
  const std::regex header("^\n\n## Expert knowledge \\(research phase\\)\n\nTop ([0-9]+) knowledge chunks \\(BM25-ranked\\):\n\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(section, m, header)) << section;
  const std::regex entry("### `commerce/checkout\\.md` — \\*Payment flow\\* \\(score [0-9]\\.[0-9]{2}\\)\n\n");
  // This second search overwrites m, which from here on describes the entry heading. The offset
  // below relies on that, so the two searches cannot be swapped.
  ASSERT_TRUE(std::regex_search(section, m, entry)) << section;
  // The body follows, cut to 400 characters with the ellipsis last.
  const std::string after = section.substr(static_cast<std::size_t>(m.position(0) + m.length(0)));
  // The payment text has no blank line of its own, so the first one marks the end of the body.
  const std::string body = after.substr(0, after.find("\n\n"));
  EXPECT_TRUE(body.starts_with("The checkout collects the payment token")) << body;
  // The ellipsis is counted in the limit: 399 characters of text and one mark make 400. Counted in
  // bytes it would be 402, as the mark takes three.
  EXPECT_EQ(text::char_count(body), 400U);
  EXPECT_TRUE(body.ends_with("…"));
}

TEST(RenderKnowledgeSection, TheRankingLabelNeedsHybridAndAnEmbedding) {
  Workspace ws;
  write_corpus(ws);
  const std::string requirement = "checkout payment token receipt";
  const std::string bm25 = "knowledge chunks (BM25-ranked):";
  const std::string fused = "knowledge chunks (BM25+vector RRF-fused):";

  // Hybrid is configured but no embedding is passed, so there is nothing to fuse with and the
  // label must say BM25.
  ws.config("enabled = true\nengine = \"hybrid\"\n");
  EXPECT_NE(render_knowledge_section(ws.context(requirement)).find(bm25), std::string::npos);
  const std::optional<std::vector<float>> embedding = std::vector<float>(8, 0.25F);
  // Same settings and requirement as the call before; the embedding alone changes the label.
  EXPECT_NE(render_knowledge_section(ws.context(requirement), embedding).find(fused), std::string::npos);

  // The file is rewritten between two renders and the next call follows it, so the settings are
  // not kept from the earlier one. The embedding is still passed but has no effect under bm25.
  ws.config("enabled = true\nengine = \"bm25\"\n");
  EXPECT_NE(render_knowledge_section(ws.context(requirement), embedding).find(bm25), std::string::npos);
}

TEST(RenderKnowledgeSection, RetrievalWithoutAHitIsEmptyNotANote) {
  Workspace ws;
  ws.config("enabled = true\nengine = \"bm25\"\n");
  write_corpus(ws);
  // Neither word occurs in the corpus. The result is empty and does not fall back to the digest,
  // even though readable files exist.
  EXPECT_EQ(render_knowledge_section(ws.context("zyxwvut qponmlk")), "");
}

}  // namespace
}  // namespace tolvar::agent::team
