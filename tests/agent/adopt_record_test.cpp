#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/adopt/adopt_record.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::adopt {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

AdoptReport sample_report() {
  AdoptReport r;
  r.adopted_at = "2026-03-04T05:06:07Z";
  r.stack = "node";
  r.dev_server = "Vite dev server";
  r.commands = {{"install", "npm install --no-audit --no-fund --silent"}, {"test", "npm run test"}};
  r.api_endpoints = 2;
  r.indexed_files = 7;
  r.indexed_chunks = 4294967295u;
  r.artifacts = {"TOLVAR.md"};
  r.notes = {"note \"quoted\" \\ é"};
  return r;
}

TEST(AdoptRecord, StoredFormIsPrettyInDeclarationOrderWithoutFinalNewline) {
  AdoptReport r = sample_report();
  r.notes.clear();
  EXPECT_EQ(encode_adopt_report(r),
            "{\n"
            "  \"mode\": \"brownfield\",\n"
            "  \"adopted_at\": \"2026-03-04T05:06:07Z\",\n"
            "  \"stack\": \"node\",\n"
            "  \"dev_server\": \"Vite dev server\",\n"
            "  \"commands\": [\n"
            "    {\n"
            "      \"name\": \"install\",\n"
            "      \"command\": \"npm install --no-audit --no-fund --silent\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"test\",\n"
            "      \"command\": \"npm run test\"\n"
            "    }\n"
            "  ],\n"
            "  \"api_endpoints\": 2,\n"
            "  \"indexed_files\": 7,\n"
            "  \"indexed_chunks\": 4294967295,\n"
            "  \"artifacts\": [\n"
            "    \"TOLVAR.md\"\n"
            "  ],\n"
            "  \"notes\": [],\n"
            "  \"api_gaps\": []\n"
            "}");
}

TEST(AdoptRecord, SaveThenLoadGivesTheSameRecordAndListsItselfOnlyInTheReturnedReport) {
  TempDir dir;
  AdoptReport r = sample_report();
  r.api_gaps = {"POST /api/wishlist (web/a.js)", "GET /api/search (web/b.js)"};
  save_adopt_report(dir.path(), r);
  ASSERT_EQ(r.artifacts, (std::vector<std::string>{"TOLVAR.md", ".tolvar/adopt.json"}));
  ASSERT_EQ(r.notes.size(), 1u);
  const std::string stored = read_file(dir.path() / ".tolvar" / "adopt.json");
  EXPECT_EQ(stored.find(".tolvar/adopt.json"), std::string::npos);
  EXPECT_NE(stored.find("é"), std::string::npos);  // written as UTF-8, not escaped
  const std::optional<AdoptReport> loaded = load_adopt_report(dir.path());
  ASSERT_TRUE(loaded);
  AdoptReport expected = sample_report();
  expected.api_gaps = r.api_gaps;
  EXPECT_EQ(*loaded, expected);
}

// Each text replaces the record file; the expectation says whether it loads.
TEST(AdoptRecord, ReaderIsStrict) {
  const std::string cmds = R"("commands": [{"name": "test", "command": "npm test"}])";
  const auto object = [&](const std::string& middle) {
    return R"({"mode": "brownfield", "adopted_at": "t", "stack": "node", "dev_server": "", )" + cmds + ", " + middle +
           R"(, "artifacts": [], "notes": []})";
  };
  const std::string counts = R"("api_endpoints": 1, "indexed_files": 2, "indexed_chunks": 3)";
  struct Case {
    std::string name;
    std::string text;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"whole record", object(counts), true},
      {"trailing white space", object(counts) + " \n\t\r\n", true},
      {"second object after", object(counts) + "{}", false},
      {"byte-order mark", "\xEF\xBB\xBF" + object(counts), false},
      {"empty file", "", false},
      {"only spaces", "   ", false},
      {"string at top", R"("brownfield")", false},
      {"no dev_server",
       R"({"mode": "brownfield", "adopted_at": "t", "stack": "node", )" + cmds + ", " + counts +
           R"(, "artifacts": [], "notes": []})",
       true},
      {"no notes",
       R"({"mode": "brownfield", "adopted_at": "t", "stack": "node", "dev_server": "", )" + cmds + ", " + counts +
           R"(, "artifacts": []})",
       false},
      {"extra keys of any shape", object(counts + R"(, "extra": {"a": [1, {"b": null}]}, "more": [[]])"), true},
      {"notes null",
       R"({"mode": "brownfield", "adopted_at": "t", "stack": "node", "dev_server": "", )" + cmds + ", " + counts +
           R"(, "artifacts": [], "notes": null})",
       false},
      {"count -1", object(R"("api_endpoints": -1, "indexed_files": 2, "indexed_chunks": 3)"), false},
      {"count 2^32", object(R"("api_endpoints": 4294967296, "indexed_files": 2, "indexed_chunks": 3)"), false},
      {"count 3.0", object(R"("api_endpoints": 3.0, "indexed_files": 2, "indexed_chunks": 3)"), false},
      {"count 1e2", object(R"("api_endpoints": 1e2, "indexed_files": 2, "indexed_chunks": 3)"), false},
      {"count max", object(R"("api_endpoints": 4294967295, "indexed_files": 2, "indexed_chunks": 3)"), true},
      {"count as string", object(R"("api_endpoints": "1", "indexed_files": 2, "indexed_chunks": 3)"), false},
      {"mode twice", R"({"mode": "x", )" + object(counts).substr(1), false},
      {"dev_server null",
       R"({"mode": "brownfield", "adopted_at": "t", "stack": "node", "dev_server": null, )" + cmds + ", " + counts +
           R"(, "artifacts": [], "notes": []})",
       false},
      {"array form", R"(["brownfield", "t", "node", "", [["test", "npm test"]], 1, 2, 3, [], []])", true},
      {"array form, nine values", R"(["brownfield", "t", "node", "", [["test", "npm test"]], 1, 2, 3, []])", false},
      // A record written before the gaps were kept has ten values; one written since, eleven.
      {"array form with its gaps", R"j(["brownfield", "t", "node", "", [], 1, 2, 3, [], [], ["GET /x (a.js)"]])j", true},
      {"array form, twelve values", R"(["brownfield", "t", "node", "", [], 1, 2, 3, [], [], [], []])", false},
      {"gaps of numbers", object(counts + R"(, "api_gaps": [1])"), false},
      {"gaps", object(counts + R"j(, "api_gaps": ["POST /api/wishlist (web/a.js)"])j"), true},
      {"command missing its line", object(counts).replace(object(counts).find(cmds), cmds.size(),
                                                          R"("commands": [{"name": "test"}])"),
       false},
      {"command with an extra key", object(counts).replace(object(counts).find(cmds), cmds.size(),
                                                           R"("commands": [{"name": "test", "x": 1, "command": "npm test"}])"),
       true},
      {"invalid UTF-8 in a string", object(counts).replace(object(counts).find("\"t\""), 3, "\"\xFF\""), false},
      {"artifacts of numbers", object(counts).replace(object(counts).find(R"("artifacts": [])"), 15,
                                                      R"("artifacts": [1])"),
       false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir.path() / ".tolvar" / "adopt.json", c.text);
    const std::optional<AdoptReport> loaded = load_adopt_report(dir.path());
    EXPECT_EQ(loaded.has_value(), c.loads) << c.name;
    EXPECT_TRUE(is_adopted(dir.path())) << c.name;  // presence alone, whatever the content
    EXPECT_EQ(read_file(dir.path() / ".tolvar" / "adopt.json"), c.text) << c.name;  // never touched
  }
}

TEST(AdoptRecord, ArrayFormAndCommandPairsReadAsTheObjectForm) {
  TempDir dir;
  write_file(dir.path() / ".tolvar" / "adopt.json",
             R"(["brownfield", "t", "go", "Node dev server", [["vet", "go vet ./..."], {"name": "b", "command": "c"}],
                 1, 2, 3, ["TOLVAR.md"], ["n"]])");
  const std::optional<AdoptReport> loaded = load_adopt_report(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->stack, "go");
  EXPECT_EQ(loaded->dev_server, "Node dev server");
  EXPECT_EQ(loaded->commands, (std::vector<DetectedCommand>{{"vet", "go vet ./..."}, {"b", "c"}}));
  EXPECT_EQ(loaded->indexed_chunks, 3u);
  EXPECT_EQ(loaded->notes, std::vector<std::string>{"n"});
}

TEST(AdoptRecord, PresenceIsARegularFileOrAnythingButADirectory) {
  TempDir dir;
  const fs::path root = dir.path();
  EXPECT_FALSE(is_adopted(root));
  EXPECT_FALSE(load_adopt_report(root));
  fs::create_directories(root / ".tolvar" / "adopt.json");
  EXPECT_FALSE(is_adopted(root));
  EXPECT_FALSE(load_adopt_report(root));
  fs::remove(root / ".tolvar" / "adopt.json");
  fs::create_symlink(root / "missing.json", root / ".tolvar" / "adopt.json");
  EXPECT_FALSE(is_adopted(root));  // a dangling link
  write_file(root / "missing.json", "");
  EXPECT_TRUE(is_adopted(root));   // links followed
}

TEST(AdoptRecord, SaveFailuresBecomeOneNoteAndNoArtifact) {
  TempDir dir;
  {
    const fs::path root = dir.path() / "plain-file";
    write_file(root / ".tolvar", "not a directory");
    AdoptReport r;
    save_adopt_report(root, r);
    EXPECT_TRUE(r.artifacts.empty());
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_TRUE(r.notes[0].starts_with("baseline marker skipped: create .tolvar: ")) << r.notes[0];
    EXPECT_EQ(read_file(root / ".tolvar"), "not a directory");
  }
  {
    // A linked state directory is never written through.
    const fs::path root = dir.path() / "linked-dir";
    fs::create_directories(root);
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", root / ".tolvar");
    AdoptReport r;
    save_adopt_report(root, r);
    EXPECT_TRUE(r.artifacts.empty());
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_TRUE(r.notes[0].starts_with("baseline marker skipped: create .tolvar: ")) << r.notes[0];
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  }
  {
    // A linked record is replaced by the record, never written through.
    const fs::path root = dir.path() / "linked-file";
    write_file(dir.path() / "victim", "keep me");
    fs::create_directories(root / ".tolvar");
    fs::create_symlink(dir.path() / "victim", root / ".tolvar" / "adopt.json");
    AdoptReport r;
    save_adopt_report(root, r);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_FALSE(fs::is_symlink(root / ".tolvar" / "adopt.json"));
    EXPECT_EQ(read_file(dir.path() / "victim"), "keep me");
  }
}

}  // namespace
}  // namespace tolvar::agent::adopt
