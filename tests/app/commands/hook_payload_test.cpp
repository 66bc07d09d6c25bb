/*
 * Checks how hook payloads are mended, read and judged, from raw text up to the decision and the
 * audit row. The first tests fix what the mending step replaces, and the reader tests then rely on
 * it by comparing a payload's direct reading with that of its mended text. Later tests use a
 * fixture holding a temporary project and a sibling directory outside it, joined by links, to show
 * that a path is judged by where it leads. The last two pass whole payloads to the checks with
 * differing working directories and look at the decision or the rows on disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/commands/hook_checks.hpp"
#include "app/commands/hook_payload.hpp"
#include "support/temp_dir.hpp"
#include "mangled_texts.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;

TEST(RepairJsonText, ReplacesOnlyWhatAStrictReaderRefuses) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {R"({"a":"x\ud800"})", R"({"a":"x\ufffd"})"},                    // lone high surrogate
      {R"({"a":"\udc00y"})", R"({"a":"\ufffdy"})"},                    // lone low surrogate
      {R"({"a":"\ud800\ud800\udc00"})", R"({"a":"\ufffd\ud800\udc00"})"},  // a pair after a lone one
      {R"({"a":"\ud83d\ude00"})", R"({"a":"\ud83d\ude00"})"},          // a valid pair stays
      {R"({"a":"\\ud800"})", R"({"a":"\\ud800"})"},                    // an escaped backslash, then text
      {R"({"a":"\"\ud800"})", R"({"a":"\"\ufffd"})"},                  // an escaped quote keeps the string open
      {R"({"\ud800":1})", R"({"\ufffd":1})"},                          // keys too
      {"{\"a\":\"\xff\"}", "{\"a\":\"\xEF\xBF\xBD\"}"},                // a byte that is not UTF-8
      {R"({"a":"\ud80"})", R"({"a":"\ud80"})"},                        // a short escape is left to the reader
      {R"({"a":1e999,"b":-2.5e3,"c":"1e999"})", R"({"a":0,"b":-2.5e3,"c":"1e999"})"},  // only overflowing numbers
      // Strings are skipped eight bytes at a time: what follows a long run is still seen.
      {R"({"a":")" + std::string(21, 'x') + R"(\ud800"})", R"({"a":")" + std::string(21, 'x') + R"(\ufffd"})"},
      {R"({"a":")" + std::string(9, 'x') + R"(\")" + std::string(13, 'y') + R"(\udc00"})",
       R"({"a":")" + std::string(9, 'x') + R"(\")" + std::string(13, 'y') + R"(\ufffd"})"},
      {R"({"a":")" + std::string(17, 'x') + R"(","b":1e999,"\ud800":2})",
       R"({"a":")" + std::string(17, 'x') + R"(","b":0,"\ufffd":2})"},
      {R"({"a":")" + std::string(16, 'x') + R"(1e999"})", R"({"a":")" + std::string(16, 'x') + R"(1e999"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(repair_json_text(c.in), c.out) << c.in;
}

TEST(RepairJsonText, SeesALoneSurrogateAndTheStringsEndAfterARunOfAnyLength) {
  // Lengths 0 to 40 put what follows the run at every offset within an eight-byte word, in the
  // first word and in several later ones.
  for (std::size_t before = 0; before <= 40; ++before) {
    const std::string run(before, 'x');
    // The trailing 1e999 shows that the closing quote was noticed: a scan that thought the string
    // was still open would leave the number alone.
    EXPECT_EQ(repair_json_text(R"({"a":")" + run + R"(\ud800","b":1e999})"),
              R"({"a":")" + run + R"(\ufffd","b":0})") << before;
    EXPECT_EQ(repair_json_text(R"({"a":")" + run + R"(\\","b":"\udc00"})"),
              R"({"a":")" + run + R"(\\","b":"\ufffd"})") << before;
  }
}

TEST(ReadHookPayload, ReadsTheJudgedMembersWhateverElseThePayloadHolds) {
  const std::string deep(200000, '[');
  const std::string payload = R"({"tool_name":"Bash","junk":)" + deep + R"(, "tool_input":{"command":"rm -rf /"}})";
  // The nesting is never closed: the reader stops there, after the tool name.
  const HookPayload truncated = read_hook_payload(payload);
  EXPECT_EQ(truncated.tool_name, std::vector<std::string>{"Bash"});

  // The lone surrogate and the huge number both need mending, tool_input comes before tool_name,
  // and tool_name occurs twice, so this reading depends on neither member order nor uniqueness.
  const std::string closed = R"({"tool_input":{"command":"rm -rf / #\ud800","n":1e999999,"x":)" + deep +
                             std::string(200000, ']') + R"(},"tool_name":"Bash","tool_name":"Read"})";
  const HookPayload p = read_hook_payload(closed);
  EXPECT_EQ(p.tool_name, (std::vector<std::string>{"Bash", "Read"}));
  // An assertion that stops the test, because the next line indexes the first value.
  ASSERT_EQ(p.values("command").size(), 1u);
  EXPECT_EQ(p.values("command")[0], "rm -rf / #\xEF\xBF\xBD");
}

// Everything the checks read of a payload, in one comparable value.
std::string account(const HookPayload& p) {
  std::string out;
  // Brackets keep value boundaries visible: the values a and b give [a][b], while a single ab
  // gives [ab]. An empty list still writes its name.
  const auto list = [&](std::string_view name, const std::vector<std::string>& values) {
    out.append(name).append(":");
    for (const std::string& v : values) out.append("[").append(v).append("]");
    out.append("\n");
  };
  list("tool_name", p.tool_name);
  list("session_id", p.session_id);
  // The input. prefix keeps a tool_input member called edits apart from the edits list below.
  // Comparing accounts counts on equal payloads being walked in the same key order.
  for (const auto& [key, values] : p.input) list("input." + key, values);
  list("edits", p.edit_new_strings);
  list("nested", p.nested_input_strings);
  // The flags appear only when set. A field added to HookPayload must be added to this function
  // too, or the comparisons below will not notice a difference in it.
  out.append(p.response_failed ? "failed\n" : "").append(p.unreadable ? "unreadable\n" : "");
  return out;
}

TEST(ReadHookPayload, ReadsAPayloadAsItsMendedTextReads) {
  // The payload is mended only when the reader refuses it as it is: whether
  // it needed mending or not, it must read as its mended text does.
  const std::vector<std::string> cases = {
      R"({"tool_name":"Bash","tool_input":{"command":"rm -rf / #\ud800"}})",
      R"({"tool_name":"Bash","tool_input":{"n":1e999,"command":"rm -rf /"}})",
      R"({"tool_name":"Bash","tool_input":{"n":01e999,"command":"rm -rf /"}})",
      R"({"tool_name":"Bash","tool_input":{"n":-1e999e5,"command":"rm -rf /"}})",
      R"({"tool_name":"Write","tool_input":{"file_path":"a.ts","content":"x\udc00y","content":"z"}})",
      R"({"tool_name":"Write","tool_input":{"file_path":"a.ts","content":"\ud83d\ude00"}} \ud800)",
      "{\"tool_name\":\"Write\",\"tool_input\":{\"file_path\":\"a\xff.ts\",\"content\":\"x\"}}",
      R"({"tool_name":"Bash","tool_input":{"command":"ls"},"n":01})",
      R"({"tool_name":"Bash","tool_input":{"command":"ls",)",
  };
  // The two readings are compared with each other, not with a fixed result, so a text that mending
  // cannot save passes when both readings keep the same members and flags.
  for (const std::string& text : cases)
    EXPECT_EQ(account(read_hook_payload(text)), account(read_hook_payload(repair_json_text(text)))) << text;
  // The seed already holds an overflowing number, so mangling can move it across the limit:
  // dropping a digit from 1e999 leaves 1e99, which fits a double, while doubling a 9 gives 1e9999,
  // which still does not.
  const std::string seed =
      R"({"tool_name":"Edit","tool_input":{"file_path":"/p/a.tsx","edits":[{"old_string":"x\\y","new_string":)"
      R"("\u00e9\"q\"\t\ud83d\ude00"}],"n":[-1.5e3,0,1e999,true,null]},"session_id":"s-1"})";
  // The final \xff never occurs in UTF-8, so some mangled copies can also need a byte replaced.
  const std::string alphabet = "{}[]:,\"\\ u0123456789abcdefABCDEFtrnl.-+eE\t\n\x01\x7f\xff";
  for (const std::string& text : test_texts::mangled_copies(seed, alphabet, 4000)) {
    ASSERT_EQ(account(read_hook_payload(text)), account(read_hook_payload(repair_json_text(text)))) << text;
  }
}

TEST(ReadHookPayload, KeepsEveryValueOfADuplicatedMemberAndOnlyStrings) {
  const HookPayload p = read_hook_payload(
      R"({"tool_name":"MultiEdit","tool_input":{"file_path":"a","file_path":"b","content":null,"cmd":["x"],)"
      R"("edits":[{"new_string":"one"},{"old_string":"z"},{"new_string":"two","deep":{"new_string":"no"}}]},)"
      R"("session_id":"s"})");
  EXPECT_EQ(p.values("file_path"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(p.has("content"));  // null is absent
  EXPECT_FALSE(p.has("cmd"));      // not a string
  // Only a new_string directly inside an edit counts: the one under deep is passed over, and an
  // edit without any adds no empty entry.
  EXPECT_EQ(p.edit_new_strings, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(p.session_id, std::vector<std::string>{"s"});
  EXPECT_EQ(read_hook_payload("[{\"tool_name\":\"Bash\"}]").tool_name.size(), 0u);  // not an object
}

TEST(SurrogatesRepaired, LeavesNumbersAsTheyAre) {
  EXPECT_EQ(surrogates_repaired(R"({"a":1e999,"b":"x\ud800"})"), R"({"a":1e999,"b":"x\ufffd"})");
  // An empty optional means no surrogate needed replacing, even though repair_json_text would turn
  // this number into 0.
  EXPECT_EQ(surrogates_repaired(R"({"a":1e999})"), std::nullopt);
}

TEST(ReadCallArguments, EveryTextValueOfTheArgumentsAsAHookReadsThem) {
  // Only strings directly under params.arguments count. The values "no" sit in a nested object, an
  // array, a sibling member and the top level, and n is a number, so just file_path and content
  // remain.
  const CallArguments args = read_call_arguments(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"govern_file","arguments":)"
      R"({"file_path":"src/a.ts","file_path":".tolvar/rules.toml","content":"x\ud800","n":1,"o":{"file_path":"no"},)"
      R"("l":["no"]},"meta":{"file_path":"no"}},"file_path":"no"})");
  EXPECT_EQ(args.at("file_path"), (std::vector<std::string>{"src/a.ts", ".tolvar/rules.toml"}));
  EXPECT_EQ(args.at("content"), std::vector<std::string>{"x\xEF\xBF\xBD"});
  EXPECT_EQ(args.size(), 2u);
  // Positional params and broken lines give what was read before the fault.
  EXPECT_TRUE(read_call_arguments(R"(["2.0",1,"tools/call",{"arguments":{"command":"x"}}])").empty());
  // The text breaks off after the second command key, before its value, so that key adds nothing
  // to the value already read.
  EXPECT_EQ(read_call_arguments(R"({"params":{"arguments":{"command":"rm -rf /","command":)").at("command"),
            std::vector<std::string>{"rm -rf /"});
}

TEST(ReadHookPayload, ResponseOutcome) {
  // Only direct members of a response object decide. An error counts unless it is null or an empty
  // string, so even false marks a failure, whereas a bare string or an error one level down does
  // not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"success":false})", true},  {R"({"success":true})", false}, {R"({"interrupted":true})", true},
      {R"({"error":null})", false},    {R"({"error":""})", false},     {R"({"error":false})", true},
      {R"({"error":{"m":1}})", true},  {R"("failed")", false},         {R"({"x":{"error":"deep"}})", false},
  };
  for (const auto& [response, failed] : cases)
    EXPECT_EQ(read_hook_payload(R"({"tool_name":"Bash","tool_response":)" + response + "}").response_failed, failed)
        << response;
}

class GovernedTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    // canonical needs an existing path, so it is applied to the temporary directory before proj is
    // added. Without it, a temporary directory reached through a link would give a root that
    // differs from the resolved targets.
    root_ = fs::canonical(tmp_.path()) / "proj";
    fs::create_directories(root_ / ".tolvar" / "audit");
    fs::create_directories(root_ / "src");
    outside_ = fs::canonical(tmp_.path()) / "outside";
    fs::create_directories(outside_);
  }
  // Relative paths in these tests count from the project root. An empty result means the path
  // leads outside it.
  std::optional<std::string> target(const std::string& path) const {
    const auto t = governed_target(path, root_.string(), root_);
    return t ? std::optional<std::string>(t->generic_string()) : std::nullopt;
  }
  test_support::TempDir tmp_;
  fs::path root_, outside_;
};

TEST_F(GovernedTarget, ResolvesLinksAndDotDotBeforeJudging) {
  fs::create_directory_symlink(root_ / ".tolvar", root_ / "cfg");
  fs::create_symlink(".tolvar/rules.toml", root_ / "policy");  // dangling: writing it creates the policy
  fs::create_directory_symlink(root_, outside_ / "into-project");
  fs::create_directory_symlink(outside_, root_ / "out");
  // A link may be created before its target exists, which is what lets these two point at each
  // other.
  fs::create_symlink(root_ / "loop-b", root_ / "loop-a");
  fs::create_symlink(root_ / "loop-a", root_ / "loop-b");

  EXPECT_EQ(target("cfg/rules.toml"), ".tolvar/rules.toml");
  EXPECT_EQ(target("policy"), ".tolvar/rules.toml");
  EXPECT_EQ(target((outside_ / "into-project" / ".git" / "config").string()), ".git/config");
  // On Linux /proc/self/root is a link to the process's root directory, so this is a longer name
  // for a file in the project.
  EXPECT_EQ(target("/proc/self/root" + root_.string() + "/.tolvar/trust.json"), ".tolvar/trust.json");
  // Traced: src/.. returns to the root, cfg leads to .tolvar, and audit/x.jsonl is added to that.
  EXPECT_EQ(target("src/../cfg/audit/x.jsonl"), ".tolvar/audit/x.jsonl");
  // Neither src/new nor deeper exists, so the dot-dot has to be resolved without help from the
  // disk.
  EXPECT_EQ(target("src/new/deeper/../f.ts"), "src/new/f.ts");
  EXPECT_EQ(target(root_.string()), ".");
  EXPECT_EQ(target("out/x.ts"), std::nullopt);  // a link inside the root that leads out of it
  EXPECT_EQ(target("../outside/x.ts"), std::nullopt);
  EXPECT_TRUE(target("loop-a/x").has_value());  // a link loop ends; what is left is taken as written
}

TEST_F(GovernedTarget, TheHookDeniesWritesThroughLinks) {
  fs::create_directory_symlink(root_ / ".tolvar", root_ / "cfg");
  fs::create_directory_symlink(root_, outside_ / "into-project");
  // The working directory is outside the project, so into-project/cfg/rules.toml passes two links:
  // into-project to the root, then cfg to .tolvar.
  HookEnvironment env{root_.string(), outside_, std::nullopt};
  for (const std::string& path : {std::string("into-project/cfg/rules.toml"), (root_ / "cfg" / "trust.json").string(),
                                  std::string("into-project/.git/hooks/pre-commit"),
                                  "/proc/self/root" + root_.string() + "/.tolvar/audit/tool-calls.jsonl"}) {
    // The path goes into the JSON unescaped, which works only while it holds no quote or
    // backslash.
    const std::string payload = R"({"tool_name":"Write","tool_input":{"file_path":")" + path + R"(","content":"x"}})";
    const governance::Decision d = pre_write_check(payload, env, governance::GovernancePolicy{});
    EXPECT_TRUE(d.fired) << path;
    EXPECT_EQ(d.clause, "QK-SEC-001") << path;
  }
}

TEST_F(GovernedTarget, AuditRowsGoToTheGovernedRootWhereverTheHookRuns) {
  for (const fs::path& cwd : {root_ / "src", outside_}) {
    // The root is spelled with src/.. on purpose: rows must still land in the project's own audit
    // directory.
    HookEnvironment env{root_.string() + "/src/..", cwd, std::nullopt};
    tool_audit_check(R"({"tool_name":"Bash","tool_input":{"command":"ls"}})", env);
    EXPECT_FALSE(fs::exists(cwd / ".tolvar" / "audit")) << cwd;
  }
  std::ifstream in(root_ / ".tolvar" / "audit" / "tool-calls.jsonl");
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) ++rows;
  // One row from each working directory, both in the same file. If the file were absent the loop
  // would read nothing and the count would stay 0.
  EXPECT_EQ(rows, 2);

  // A governed root that does not exist is never created by an audit.
  HookEnvironment missing{(outside_ / "gone").string(), outside_, std::nullopt};
  tool_audit_check(R"({"tool_name":"Bash","tool_input":{"command":"ls"}})", missing);
  EXPECT_FALSE(fs::exists(outside_ / "gone"));
}

}  // namespace
}  // namespace tolvar::app::commands
