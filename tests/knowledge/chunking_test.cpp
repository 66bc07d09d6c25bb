/*
 * Checks how a Markdown file becomes index-ready chunks, from the smallest step to the whole path.
 * The front matter reader is tested alone on lists of lines. `chunk_knowledge_file` is then run on
 * complete texts, where labels, title, `##` sections, body trimming and tokens all meet in one
 * result. The two splitters behind it are also called directly, because they return raw text with
 * its newlines while the chunker trims its bodies. The tests share no state: each builds its input
 * in memory, and the path passed in is only a string.
 */
#include "knowledge/chunking.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "knowledge/front_matter.hpp"
#include "knowledge/tokenizer.hpp"

namespace tolvar::knowledge {
namespace {

using Texts = std::vector<std::string>;

// Keeps chunk order, so a single comparison against a list of names checks the number, order and
// labels of the sections at once.
std::vector<std::string> sections_of(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const Chunk& chunk : chunks) out.push_back(chunk.meta.section);
  return out;
}

// ---- front matter -----------------------------------------------------------

struct FrontMatterCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name;
  // Views into string literals, which live for the whole program; a view of a temporary string
  // would dangle once the table is built.
  std::vector<std::string_view> lines;
  // Filled by position in the table: tags, difficulty, quality score, aliases. An empty brace
  // means the label was not set.
  FrontMatter expected;
};

class ParseFrontMatter : public ::testing::TestWithParam<FrontMatterCase> {};

// Compares the whole struct, so a line that wrongly touches a second label fails as well.
TEST_P(ParseFrontMatter, ReadsTheLabels) { EXPECT_EQ(parse_front_matter(GetParam().lines), GetParam().expected); }

// Three rules run through the table. A bracket list replaces what was collected before, so `- x`
// followed by `tags: [c]` leaves only `c`, while items and plain values append. A list of items is
// open only until a blank line or another key, so a later `- y` is dropped. A bad or empty scalar
// leaves the earlier value alone: 80 followed by `x` stays 80. Scores run up to 4294967295, and
// 4294967296 is refused rather than wrapped to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFrontMatter,
    ::testing::Values(
        FrontMatterCase{"bracket_list", {"tags: [a, 'b', ]"}, {{"a", "b"}, {}, {}, {}}},
        FrontMatterCase{"list_items", {"tags:", "- x", "- \"y\""}, {{"x", "y"}, {}, {}, {}}},
        FrontMatterCase{"comma_is_one_tag", {"tags: a, b"}, {{"a, b"}, {}, {}, {}}},
        FrontMatterCase{"bracket_replaces_items", {"tags:", "- x", "tags: [c]"}, {{"c"}, {}, {}, {}}},
        FrontMatterCase{"empty_brackets_clear", {"tags: [a]", "tags: []"}, {{}, {}, {}, {}}},
        FrontMatterCase{"plain_value_appends", {"tags: [a]", "tags: 'b'"}, {{"a", "b"}, {}, {}, {}}},
        FrontMatterCase{"short_line_ends_list", {"tags:", "- x", "", "- y"}, {{"x"}, {}, {}, {}}},
        FrontMatterCase{"other_key_ends_list", {"tags:", "- x", "id: 3", "- y"}, {{"x"}, {}, {}, {}}},
        FrontMatterCase{"empty_item_kept", {"tags:", "- \"\""}, {{""}, {}, {}, {}}},
        FrontMatterCase{"indented_items", {"tags:", "  -   'q'  "}, {{"q"}, {}, {}, {}}},
        FrontMatterCase{"difficulty", {"difficulty: 'hard'"}, {{}, "hard", {}, {}}},
        FrontMatterCase{"empty_difficulty_keeps", {"difficulty: easy", "difficulty: \"\""}, {{}, "easy", {}, {}}},
        FrontMatterCase{"later_difficulty_wins", {"difficulty: easy", "difficulty: hard"}, {{}, "hard", {}, {}}},
        FrontMatterCase{"keys_case_sensitive", {"Difficulty: x", "Tags: [y]"}, {{}, {}, {}, {}}},
        FrontMatterCase{"quality", {"quality_score: 95"}, {{}, {}, 95u, {}}},
        FrontMatterCase{"quality_plus", {"quality_score: +7"}, {{}, {}, 7u, {}}},
        FrontMatterCase{"quality_max", {"quality_score: 4294967295"}, {{}, {}, 4294967295u, {}}},
        FrontMatterCase{"quality_quoted", {"quality_score: \"95\""}, {{}, {}, {}, {}}},
        FrontMatterCase{"quality_fraction", {"quality_score: 9.5"}, {{}, {}, {}, {}}},
        FrontMatterCase{"quality_negative", {"quality_score: -1"}, {{}, {}, {}, {}}},
        FrontMatterCase{"quality_overflow", {"quality_score: 4294967296"}, {{}, {}, {}, {}}},
        FrontMatterCase{"quality_bad_keeps", {"quality_score: 80", "quality_score: x"}, {{}, {}, 80u, {}}},
        FrontMatterCase{"aliases_bracket_list",
                        {"aliases: [code review, 'PR 评审', 看代码, ]"},
                        {{}, {}, {}, {"code review", "PR 评审", "看代码"}}},
        FrontMatterCase{"aliases_apart_from_tags",
                        {"tags: [a]", "aliases: [b c]", "tags: [d]"},
                        {{"d"}, {}, {}, {"b c"}}},
        FrontMatterCase{"alias_items_do_not_join_tags",
                        {"tags:", "- t", "aliases:", "- x y", "- 'z'", "difficulty: easy", "- w"},
                        {{"t"}, "easy", {}, {"x y", "z"}}},
        FrontMatterCase{"alias_comma_in_one_value", {"aliases: a, b"}, {{}, {}, {}, {"a, b"}}},
        FrontMatterCase{"aliases_key_case_sensitive", {"Aliases: [x]", "alias: [y]"}, {{}, {}, {}, {}}}),
    [](const auto& info) { return info.param.name; });

// ---- documents ----------------------------------------------------------------

TEST(ChunkKnowledgeFile, BlankContentGivesNoChunks) {
  EXPECT_TRUE(chunk_knowledge_file("a.md", "").empty());
  // Spaces, tabs and carriage returns count as blank, so this text gives no chunk at all, not even
  // an empty "Document" one.
  EXPECT_TRUE(chunk_knowledge_file("a.md", "\n\n  \t\r\n\n").empty());
}

TEST(ChunkKnowledgeFile, FrontMatterOnlyGivesOneDocumentChunk) {
  // The blank line before the opening `---` is deliberate: front matter may follow leading blank
  // lines. With no body left, one chunk with an empty body still comes out and carries the labels,
  // unlike blank content, which gives none.
  const auto chunks =
      chunk_knowledge_file("guides/only.md", "\n---\ntags: [a, b]\ndifficulty: hard\nquality_score: 90\n---\n");
  // Has to be an ASSERT: the lines below index `chunks[0]`, which would be out of range on an
  // empty result.
  ASSERT_EQ(chunks.size(), 1u);
  const Chunk& c = chunks[0];
  EXPECT_EQ(c.meta.section, "Document");
  EXPECT_EQ(c.body, "");
  // With no heading to read, the title falls back to the file name without `.md`, and the domain
  // to the first directory of the path.
  EXPECT_EQ(c.meta.title, "only");
  EXPECT_EQ(c.meta.path, "guides/only.md");
  EXPECT_EQ(c.meta.domain, "guides");
  EXPECT_EQ(c.meta.tags, (Texts{"a", "b"}));
  EXPECT_EQ(c.meta.difficulty, "hard");
  EXPECT_EQ(c.quality_score, 90u);
  EXPECT_FALSE(c.meta.is_learned);
}

TEST(ChunkKnowledgeFile, UnclosedFrontMatterIsBodyText) {
  // The closing `---` is absent, so the block is not front matter: no label is read from it, and
  // its lines stay in the text, where they are searchable.
  const auto chunks = chunk_knowledge_file("notes.md", "---\ntags: [a]\ndifficulty: hard\nSome text.\n");
  ASSERT_EQ(chunks.size(), 1u);
  // The opening `---` is kept and only the final newline is trimmed.
  EXPECT_EQ(chunks[0].body, "---\ntags: [a]\ndifficulty: hard\nSome text.");
  EXPECT_TRUE(chunks[0].meta.tags.empty());
  EXPECT_FALSE(chunks[0].meta.difficulty.has_value());
  EXPECT_EQ(chunks[0].meta.title, "notes");
  // Text that comes before the first `##` heading is named "Overview"; "Document" is kept for a
  // file where no section has a body.
  EXPECT_EQ(chunks[0].meta.section, "Overview");
}

TEST(ChunkKnowledgeFile, LeadingTitleIsTakenOutOfTheBody) {
  // Blank lines and a quote may stand before the title. The extra spaces after `#` and at the end
  // of the line are not part of it.
  const auto chunks = chunk_knowledge_file("a.md", "\n> a quote\n\n#   Caching Guide  \nFirst line.\n");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].meta.title, "Caching Guide");
  // The quote above the title goes out together with the title line, so the body starts at the
  // first line below the heading.
  EXPECT_EQ(chunks[0].body, "First line.");
}

TEST(ChunkKnowledgeFile, TitleAfterALeadingFenceStaysInTheBody) {
  // A code fence ahead of the heading changes one thing only: the title is still read from `#
  // Title`, but nothing is cut, since cutting up to the heading would lose the code.
  const auto chunks = chunk_knowledge_file("a.md", "```\ncode\n```\n# Title\ntext\n");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].meta.title, "Title");
  EXPECT_EQ(chunks[0].body, "```\ncode\n```\n# Title\ntext");
}

TEST(ChunkKnowledgeFile, TitleAndDomainFromThePath) {
  struct Case {
    std::string path;
    std::string title;
    std::string domain;
  };
  // The title is the last path component with each trailing `.md` removed, so `notes.md.md` gives
  // `notes`, while `main.py` keeps its extension. The domain is the text before the first slash or
  // backslash, but empty if that ends in `.md`. Hence `README` is its own domain, `setup.md` and
  // `x.md/y` have none, and `/abs.md` has none because nothing precedes its slash.
  for (const Case& c : {Case{"guides/setup.md", "setup", "guides"}, Case{"setup.md", "setup", ""},
                        Case{"a\\b\\notes.md.md", "notes", "a"}, Case{"src/main.py", "main.py", "src"},
                        Case{"README", "README", "README"}, Case{"/abs.md", "abs", ""},
                        Case{"x.md/y", "y", ""}}) {
    // The heading comes after ordinary text, so it does not count as the title; otherwise each
    // case would yield "Late heading" and the path would go untested.
    const auto chunks = chunk_knowledge_file(c.path, "Plain text without a heading.\n# Late heading\n");
    ASSERT_EQ(chunks.size(), 1u) << c.path;
    EXPECT_EQ(chunks[0].meta.title, c.title) << c.path;
    EXPECT_EQ(chunks[0].meta.domain, c.domain) << c.path;
  }
}

TEST(ChunkKnowledgeFile, SectionsAtLevelTwoHeadingsOutsideCode) {
  // Holds one trap per rule: a `##` line inside a fence, a `###` heading that must not open a
  // section, and an indented `##` heading with spare spaces that must.
  const std::string doc =
      "# Guide\n"
      "Intro text.\n"
      "## Setup\n"
      "Install it.\n"
      "```bash\n"
      "## not a heading\n"
      "```\n"
      "### Details\n"
      "More.\n"
      "  ##   Usage  \n"
      "Run it.\n";
  const auto chunks = chunk_knowledge_file("guide.md", doc);
  EXPECT_EQ(sections_of(chunks), (Texts{"Overview", "Setup", "Usage"}));
  // The comparison above does not stop the test when it fails, so the size is asserted again
  // before indexing.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].body, "Intro text.");
  EXPECT_EQ(chunks[1].body, "Install it.\n```bash\n## not a heading\n```\n### Details\nMore.");
  EXPECT_EQ(chunks[2].body, "Run it.");
}

TEST(ChunkKnowledgeFile, TildeFenceClosesABacktickFence) {
  // Either marker toggles the fence. If only backticks could close it, `## Real` would still count
  // as code and the result would be a single "Overview".
  const auto chunks = chunk_knowledge_file("a.md", "Intro.\n```\ncode\n~~~\n## Real\nText.\n");
  EXPECT_EQ(sections_of(chunks), (Texts{"Overview", "Real"}));
}

TEST(ChunkKnowledgeFile, BlankOverviewMakesNoChunk) {
  // Two sections are blank here: the one between the title and `## One`, and `## Two`, which holds
  // a single space. Both are dropped without disturbing the order of the rest.
  const auto chunks = chunk_knowledge_file("a.md", "# T\n\n## One\nBody one.\n## Two\n \n## Three\nBody three.\n");
  EXPECT_EQ(sections_of(chunks), (Texts{"One", "Three"}));
}

TEST(ChunkKnowledgeFile, HeadingsOnlyGiveOneDocumentChunk) {
  // Each section is blank, so dropping them would lose the file entirely. The text is kept whole
  // instead, heading lines included, under the name "Document".
  const auto chunks = chunk_knowledge_file("a.md", "## One\n## Two\n");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].meta.section, "Document");
  EXPECT_EQ(chunks[0].body, "## One\n## Two");
}

TEST(ChunkKnowledgeFile, CarriageReturnsLeaveTheBodies) {
  // Carriage returns must be ignored in each role a line can have: front matter marker, label,
  // title, section heading and body. One left on the `---` line would keep the front matter from
  // being recognised.
  const auto chunks = chunk_knowledge_file("a.md", "---\r\ntags: [x]\r\n---\r\n# T\r\nOne\r\nTwo\r\n## S\r\nThree\r\n");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].body, "One\nTwo");
  EXPECT_EQ(chunks[1].body, "Three");
  EXPECT_EQ(chunks[0].meta.tags, (Texts{"x"}));
  EXPECT_EQ(chunks[0].meta.title, "T");
}

TEST(ChunkKnowledgeFile, TokensAreWordTokensThenTrigrams) {
  // The title has four CJK characters, the heading two and the body one, which makes the trigrams
  // easy to count by hand.
  const auto chunks = chunk_knowledge_file("kb/vec.md", "# 向量检索\n## 概述\nHNSW 图\n");
  ASSERT_EQ(chunks.size(), 1u);
  const Chunk& c = chunks[0];
  // The title and the section's heading count twice, the body once.
  const std::string token_text = "向量检索 概述\n向量检索 概述\nHNSW 图";
  // The expected words come from the real tokenizer, so this test pins which text is tokenized and
  // in what order, not how words are cut.
  const auto words = tokenize_text(token_text);
  // `bigram_len` marks the border in `tokens`: word tokens lie before it, trigrams from it
  // onwards.
  ASSERT_EQ(c.bigram_len, words.size());
  // Four characters give two trigrams, and the title counts twice, so 2 * 2 = 4. The two-character
  // heading and the single character in the body are too short to add one.
  ASSERT_EQ(c.tokens.size(), words.size() + 4);
  EXPECT_EQ(Texts(c.tokens.begin(), c.tokens.begin() + static_cast<std::ptrdiff_t>(words.size())), words);
  // Trigrams of the title only: none across the spaces.
  EXPECT_EQ(Texts(c.tokens.end() - 4, c.tokens.end()), (Texts{"向量检", "量检索", "向量检", "量检索"}));
  // The body is not repeated, so its word appears once, in lower case.
  EXPECT_EQ(std::count(c.tokens.begin(), c.tokens.end(), "hnsw"), 1);
}

// The tags name the subject in other words: they are terms of every chunk,
// weighted like the title, while the body's words count once.
TEST(ChunkKnowledgeFile, TagsAreTermsOfEveryChunkLikeTheTitle) {
  const auto chunks = chunk_knowledge_file(
      "kb/oncall.md", "---\ntags: [rotation, 轮值]\n---\n# On-call\n## Paging\nWhoever answers.\n## Handover\nNotes.\n");
  ASSERT_EQ(chunks.size(), 2u);
  for (const Chunk& c : chunks) {
    // Tokens are stored stemmed, so the expected term goes through `stem_word` too and stays right
    // whatever the stemmer makes of it.
    EXPECT_EQ(std::count(c.tokens.begin(), c.tokens.end(), stem_word("rotation")), 2) << c.meta.section;
    // Two characters form exactly one CJK pair, so the tag can be looked up as it is written.
    EXPECT_EQ(std::count(c.tokens.begin(), c.tokens.end(), "轮值"), 2) << c.meta.section;
    // "On-call" is split at the hyphen. Its count of 2 is the title's weight that the tags are
    // measured against.
    EXPECT_EQ(std::count(c.tokens.begin(), c.tokens.end(), stem_word("call")), 2) << c.meta.section;
  }
  EXPECT_EQ(std::count(chunks[0].tokens.begin(), chunks[0].tokens.end(), stem_word("answers")), 1);
}

// Aliases name the whole document: they are terms of its first chunk alone,
// weighted like the title, each alias apart (no CJK pair or triple spans two).
TEST(ChunkKnowledgeFile, AliasesAreTermsOfTheFirstChunkLikeTheTitle) {
  // The aliases cover three shapes: two Latin words, three CJK characters and two CJK characters.
  // The last two stand side by side so that a term running across their border would show up.
  const auto chunks = chunk_knowledge_file(
      "kb/oncall.md", "---\naliases: [pager duty, 轮值表, 交接]\n---\n# On-call\n## Paging\nWhoever answers.\n## Handover\nNotes.\n");
  ASSERT_EQ(chunks.size(), 2u);
  const auto count = [](const Chunk& c, const std::string& term) { return std::count(c.tokens.begin(), c.tokens.end(), term); };
  EXPECT_EQ(count(chunks[0], stem_word("pager")), 2);
  EXPECT_EQ(count(chunks[0], "轮值表"), 2);
  EXPECT_EQ(count(chunks[0], "交接"), 2);
  // This pair would join the last character of one alias to the first of the next, and the triple
  // below does the same. A count above 0 means the aliases were run together before tokenizing.
  EXPECT_EQ(count(chunks[0], "表交"), 0);
  EXPECT_EQ(count(chunks[0], "值表交"), 0);
  // The first chunk alone carries the aliases, so an alias search finds the document once and not
  // through each of its sections.
  EXPECT_EQ(count(chunks[1], stem_word("pager")), 0);
  EXPECT_EQ(count(chunks[1], "轮值表"), 0);
  // The title still counts in every chunk.
  EXPECT_EQ(count(chunks[1], stem_word("call")), 2);
  // The aliases are the index's alone: the chunk's labels and body stay as they were.
  EXPECT_EQ(chunks[0].body, "Whoever answers.");
  EXPECT_TRUE(chunks[0].meta.tags.empty());
}

// ---- long sections ----------------------------------------------------------------

// `count` paragraphs of one 999-byte line each, separated by blank lines.
std::string paragraphs(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += "\n";
    // Each paragraph has its own letter, so the start of a piece tells where the cut fell. A line
    // takes 998 + 1 + 1 = 1000 bytes with its newline, and each separator adds one: five
    // paragraphs are 5004 bytes.
    out += std::string(998, static_cast<char>('a' + i)) + ".\n";
  }
  return out;
}

TEST(SplitLongSection, CutsAtTheFirstBlankLineAfterTheLimit) {
  const std::string text = paragraphs(10);  // 10009 bytes
  const auto pieces = split_long_section(text);
  // After four paragraphs the buffer holds 4003 bytes, so the blank line that
  // follows is kept; the fifth passes the limit and the next blank line cuts.
  ASSERT_EQ(pieces.size(), 2u);
  // The piece runs to 5004 bytes: the limit decides when to start looking for a blank line and is
  // not a maximum size.
  EXPECT_EQ(pieces[0], paragraphs(5));
  EXPECT_EQ(pieces[1].substr(0, 3), "fff");
  // The blank line at the cut belongs to neither piece: 5004 + 1 + 5004 = 10009. The second piece
  // is just as long but stays whole, as no blank line follows it.
  EXPECT_EQ(pieces[0].size() + 1 + pieces[1].size(), text.size());
}

TEST(SplitLongSection, NoBlankLineOrAllInOneFenceStaysOnePiece) {
  // 10000 bytes without a blank line: a cut is never forced in the middle of a paragraph.
  std::string no_blank;
  for (int i = 0; i < 10; ++i) no_blank += std::string(999, 'x') + "\n";
  EXPECT_EQ(split_long_section(no_blank), (Texts{no_blank}));

  // The same ten paragraphs that are cut in the test above, but now their blank lines lie inside a
  // fence and do not count, so a code block is not torn apart.
  const std::string fenced = "```\n" + paragraphs(10) + "```\n";
  EXPECT_EQ(split_long_section(fenced), (Texts{fenced}));

  // Has a blank line but is far below the limit, so length is needed as well as a place to cut.
  const std::string short_text = "one\n\ntwo\n";
  EXPECT_EQ(split_long_section(short_text), (Texts{short_text}));
}

TEST(ChunkKnowledgeFile, LongSectionPiecesKeepTheSectionName) {
  // `paragraphs` ends with a newline, which puts `## Small` at the start of its own line, where it
  // is seen as a heading.
  const std::string doc = "## Big\n" + paragraphs(10) + "## Small\nTail.\n";
  const auto chunks = chunk_knowledge_file("a.md", doc);
  // Both pieces bear the plain name with no number added, so a section name does not identify a
  // chunk uniquely.
  EXPECT_EQ(sections_of(chunks), (Texts{"Big", "Big", "Small"}));
  ASSERT_EQ(chunks.size(), 3u);
  // The splitter leaves the final newline on its piece and the chunker trims it, hence the trim on
  // the expected side.
  EXPECT_EQ(chunks[0].body, std::string(text::trim(paragraphs(5))));
}

// ---- sections -----------------------------------------------------------------

TEST(SplitOnH2, OverviewThenNamedSections) {
  // Bodies keep their newline at this stage; trimming happens later in the chunker.
  EXPECT_EQ(split_on_h2("intro\n## A\nbody\n"),
            (std::vector<Section>{{"Overview", "intro\n"}, {"A", "body\n"}}));
  // Empty input still gives one section here, whereas `chunk_knowledge_file` returns no chunks for
  // it.
  EXPECT_EQ(split_on_h2(""), (std::vector<Section>{{"Document", ""}}));
  // "##" without a space, and "##" alone, are text.
  EXPECT_EQ(split_on_h2("##A\n##\n"), (std::vector<Section>{{"Overview", "##A\n##\n"}}));
}

}  // namespace
}  // namespace tolvar::knowledge
