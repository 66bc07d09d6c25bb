/*
 * Registers and removes hook commands in a project's .claude/settings.json, then compares the
 * resulting JSON, often byte for byte. The fixture gives each test its own temporary directory
 * with a project and a separate home path, and its helpers read the settings back from disk after
 * each call. Registration reports its result as a variant and throws on settings it cannot use,
 * while removal leaves such files alone without complaint. The remaining tests build small
 * directory trees to check how a workspace folder is found by walking upwards and which executable
 * path stands for the program.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/commands/claude_hooks.hpp"
#include "app/commands/workspace_root.hpp"
#include "app/program_path.hpp"
#include "core/error.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kProgram = "/opt/tolvar/bin/tolvar";

class ClaudeHooksTest : public ::testing::Test {
 protected:
  // The project lies beside the home path used by context(), not at it, so registration is not
  // refused as it would be for the home directory itself.
  fs::path root() const { return dir_.path() / "project"; }
  fs::path settings() const { return root() / ".claude" / "settings.json"; }
  ClaudeHooksContext context() const { return {.home = dir_.path() / "home", .program = kProgram}; }
  Json document() const { return Json::parse(read_file(settings())); }

  // The commands of every group of one event, in order (one per hook object).
  std::vector<std::string> commands(const char* event) const {
    // Both "hooks" and the event must be present: doc is const, and operator[] on a const Json
    // must not be given a missing key. Elements that are not objects are passed over, so the count
    // here can be lower than the size of the array.
    std::vector<std::string> out;
    const Json doc = document();
    for (const Json& group : doc["hooks"][event])
      if (group.is_object())
        for (const Json& hook : group["hooks"]) out.push_back(hook["command"].get<std::string>());
    return out;
  }

  TempDir dir_;
};

TEST(HookCommandRecogniser, RecognisesOnlyTheSystemsThreeCommands) {
  struct Case {
    const char* command;
    // The program's own path, if known. It lets a command be recognised even when its file name is
    // not one of the familiar ones.
    std::optional<std::string_view> own;
    bool expected;
  };
  // The program part is judged by its last path component, with "/" and "\" both as separators and
  // letter case ignored. So "C:\Program Files\x\tolvar.exe" passes despite its space, while "npx
  // tolvar" has no separator and is taken as one unknown name. "/opt/tolvar/" leaves an empty name
  // and fails. The own path is compared after trimming, which is why "  /weird/name/prog " still
  // matches.
  const Case cases[] = {
      {"/opt/tolvar/bin/tolvar hook pre-write", std::nullopt, true},
      {"  /a/b/Tolvar.EXE hook pre-bash \n", std::nullopt, true},
      {"C:\\Program Files\\x\\tolvar.exe hook pre-write", std::nullopt, true},
      {"tolvar hook tool-audit", std::nullopt, true},
      {"/usr/lib/tolvar/tolvar-core hook pre-write", std::nullopt, true},
      {"tolvarhook pre-write", std::nullopt, true},  // no space is required before the check
      {"/weird/name/prog hook pre-bash", "  /weird/name/prog ", true},
      {"/weird/name/prog hook pre-bash", "/weird/name/other", false},
      {"/weird/name/prog hook pre-bash", std::nullopt, false},
      {"my-wrapper hook pre-write", std::nullopt, false},
      {"npx tolvar hook pre-write", std::nullopt, false},
      {"tolvar hook check-emoji", std::nullopt, false},
      {"\"/opt/tolvar/bin/tolvar\" hook pre-write", std::nullopt, false},
      {"hook pre-write", std::nullopt, false},
      {"/opt/tolvar/ hook pre-write", std::nullopt, false},
      {"tolvar hook pre-write --extra", std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_tolvar_hook_command(c.command, c.own), c.expected) << c.command;
}

TEST_F(ClaudeHooksTest, FreshRegistrationWritesTheExactDocument) {
  const HookRegistration outcome = ensure_claude_hooks(root(), context());
  ASSERT_TRUE(std::holds_alternative<HooksWritten>(outcome));
  EXPECT_EQ(std::get<HooksWritten>(outcome).settings, settings());
  // The part each of the three groups shares, from the hook's type to the end of its array; only
  // the command and the matcher differ.
  const std::string group_tail = "            \"type\": \"command\"\n          }\n        ],\n";
  // Object members come in byte order, so PostToolUse precedes PreToolUse and "command" precedes
  // "type". Array order is kept as registered: pre-write first, then pre-bash.
  const std::string expected =
      "{\n  \"hooks\": {\n    \"PostToolUse\": [\n      {\n        \"hooks\": [\n          {\n"
      "            \"command\": \"/opt/tolvar/bin/tolvar hook tool-audit\",\n" + group_tail +
      "        \"matcher\": \"Write|Edit|MultiEdit|NotebookEdit|Bash\"\n      }\n    ],\n"
      "    \"PreToolUse\": [\n      {\n        \"hooks\": [\n          {\n"
      "            \"command\": \"/opt/tolvar/bin/tolvar hook pre-write\",\n" + group_tail +
      "        \"matcher\": \"Write|Edit|MultiEdit|NotebookEdit\"\n      },\n      {\n        \"hooks\": [\n"
      "          {\n            \"command\": \"/opt/tolvar/bin/tolvar hook pre-bash\",\n" + group_tail +
      "        \"matcher\": \"Bash\"\n      }\n    ]\n  }\n}\n";
  EXPECT_EQ(read_file(settings()), expected);
}

TEST_F(ClaudeHooksTest, RegisteringTwiceKeepsUserGroupsFirstAndOneGroupOfEachKind) {
  // Ownership is decided per group, not per hook. The Edit group holds one system command, so it
  // goes entirely and takes "mine" with it, and the tolvar.exe group goes despite its outdated
  // path. What stays is user-one, the wrapper and the stray text; two new groups make five
  // elements.
  write_file(settings(), R"J({"permissions":{"allow":["Bash(ls)"],"deny":[]},"zeta":1,
    "hooks":{"Stop":[{"hooks":[{"type":"command","command":"notify"}]}],
      "PreToolUse":[
        {"matcher":"Bash","hooks":[{"type":"command","command":"user-one"}]},
        {"matcher":"Write","hooks":[{"type":"command","command":"C:\\old\\place\\tolvar.exe hook pre-write"}]},
        {"matcher":"Edit","hooks":[{"type":"command","command":"mine"},{"type":"command","command":"tolvar hook pre-bash"}]},
        {"matcher":"Write","hooks":[{"type":"command","command":"my-wrapper hook pre-write"}]},
        "not a group"]}})J");
  ensure_claude_hooks(root(), context());
  // The second call must replace the groups the first one added; if it only appended, PreToolUse
  // would hold seven elements instead of five.
  ensure_claude_hooks(root(), context());

  const std::string p = kProgram;
  EXPECT_EQ(commands("PreToolUse"), (std::vector<std::string>{"user-one", "my-wrapper hook pre-write",
                                                               p + " hook pre-write", p + " hook pre-bash"}));
  EXPECT_EQ(document()["hooks"]["PreToolUse"].size(), 5u);  // the stray text element stays too
  EXPECT_EQ(commands("PostToolUse"), std::vector<std::string>{p + " hook tool-audit"});
  const Json doc = document();
  EXPECT_EQ(doc["permissions"], Json::parse(R"J({"allow":["Bash(ls)"],"deny":[]})J"));
  EXPECT_EQ(doc["zeta"], 1);
  EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"][0]["command"], "notify");
  // Members in byte order, the user's included.
  const std::string text = read_file(settings());
  EXPECT_LT(text.find("\"hooks\""), text.find("\"permissions\""));
  EXPECT_LT(text.find("\"PostToolUse\""), text.find("\"PreToolUse\""));
  EXPECT_LT(text.find("\"PreToolUse\""), text.find("\"Stop\""));
}

TEST_F(ClaudeHooksTest, AProgramPathWithBackslashesIsEscapedAndRecognisedAgain) {
  // In memory the path has single backslashes, and JSON doubles them on disk. The second
  // registration has to see the unescaped command as its own, or PreToolUse would end with four
  // commands rather than two.
  const ClaudeHooksContext windows{.home = std::nullopt, .program = "C:\\Tools\\bin\\tolvar-launcher"};
  ensure_claude_hooks(root(), windows);
  ensure_claude_hooks(root(), windows);
  // Four backslashes in this literal are two in the file, which is the JSON form of one.
  EXPECT_NE(read_file(settings()).find("\"C:\\\\Tools\\\\bin\\\\tolvar-launcher hook pre-write\""),
            std::string::npos);
  EXPECT_EQ(commands("PreToolUse").size(), 2u);
}

TEST_F(ClaudeHooksTest, UnknownProgramPathIsWrittenAsTheBareName) {
  // Without a path the command starts with plain "tolvar", a form the recogniser also accepts
  // without knowing the program's own path.
  ensure_claude_hooks(root(), {.home = std::nullopt, .program = std::nullopt});
  EXPECT_EQ(commands("PostToolUse"), std::vector<std::string>{"tolvar hook tool-audit"});
}

TEST_F(ClaudeHooksTest, WrongTypedMembersAreReplaced) {
  // An object and a text stand where arrays belong. Each is dropped for a new array, so the counts
  // are those of a fresh registration: two and one. Further down, "hooks" itself has the wrong
  // type and is replaced as a whole.
  write_file(settings(), R"({"hooks":{"PreToolUse":{"x":1},"PostToolUse":"text"}})");
  ensure_claude_hooks(root(), context());
  EXPECT_EQ(commands("PreToolUse").size(), 2u);
  EXPECT_EQ(commands("PostToolUse").size(), 1u);
  write_file(settings(), R"({"hooks":[1,2]})");
  ensure_claude_hooks(root(), context());
  EXPECT_EQ(commands("PreToolUse").size(), 2u);
}

TEST_F(ClaudeHooksTest, HomeDirectoryIsRefusedInEveryFormAndNothingIsCreated) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home);
  // This directory must exist for "x/../home" to resolve on disk.
  fs::create_directories(dir_.path() / "x");
  fs::create_directory_symlink(home, dir_.path() / "home-link");
  const ClaudeHooksContext ctx{.home = home, .program = kProgram};
  // Five spellings of one directory: plain, one trailing slash, two, through a link, and through
  // "..". Comparing the text alone would miss some of them. The refusal is a returned value here,
  // not an exception.
  for (const fs::path& given : {home, fs::path(home.string() + "/"), fs::path(home.string() + "//"),
                                dir_.path() / "home-link", dir_.path() / "x" / ".." / "home"}) {
    EXPECT_TRUE(std::holds_alternative<HooksRefused>(ensure_claude_hooks(given, ctx))) << given;
  }
  // The home given through a link is refused as well.
  const ClaudeHooksContext linked{.home = dir_.path() / "home-link", .program = kProgram};
  EXPECT_TRUE(std::holds_alternative<HooksRefused>(ensure_claude_hooks(home, linked)));
  // Checked after all six refusals, so none of them may have created the folder before deciding.
  EXPECT_FALSE(fs::exists(home / ".claude"));
  // A project inside the home directory is governed as usual.
  EXPECT_TRUE(std::holds_alternative<HooksWritten>(ensure_claude_hooks(home / "proj", ctx)));
}

TEST_F(ClaudeHooksTest, UnusableSettingsAreRefusedNamingTheFileAndLeftAsTheyWere) {
  // In turn: a truncated object, valid JSON that is not an object, an empty file, and a string
  // holding a byte that is not UTF-8. An empty file counts as unusable, not as an empty document.
  const std::string cases[] = {"{\"permissions\": {\"allow\": [", "[1, 2]", "", std::string("{\"a\":\"\xff\"}")};
  for (const std::string& content : cases) {
    write_file(settings(), content);
    try {
      ensure_claude_hooks(root(), context());
      // Reached only when nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "accepted: " << content;
    } catch (const Error& e) {
      EXPECT_NE(e.message().find(settings().string()), std::string::npos) << e.message();
    }
    EXPECT_EQ(read_file(settings()), content);
  }
}

TEST_F(ClaudeHooksTest, SettingsBehindALinkAreNeitherReadNorReplaced) {
  const fs::path elsewhere = dir_.path() / "elsewhere.json";
  write_file(elsewhere, "{\"keep\": true}");
  // The link needs its parent directory, which nothing has created yet in this test.
  fs::create_directories(settings().parent_path());
  fs::create_symlink(elsewhere, settings());
  EXPECT_THROW(ensure_claude_hooks(root(), context()), Error);
  EXPECT_EQ(read_file(elsewhere), "{\"keep\": true}");
  // Unlike registration, removal does not throw for a link; it returns and leaves the target's
  // bytes as they were.
  remove_claude_hooks(root(), context());
  EXPECT_EQ(read_file(elsewhere), "{\"keep\": true}");
}

TEST_F(ClaudeHooksTest, RemovalTakesOutSystemGroupsAndKeepsTheRest) {
  // The first group mixes "mine" with a system command and goes whole. The wrapper stays. The last
  // group has an unfamiliar program name and is recognised only because the context passes that
  // same path as the program.
  write_file(settings(), R"({"hooks":{"PreToolUse":[
      {"matcher":"Bash","hooks":[{"type":"command","command":"mine"},{"type":"command","command":"/x/tolvar hook pre-bash"}]},
      {"matcher":"Write","hooks":[{"type":"command","command":"my-wrapper hook pre-write"}]},
      {"matcher":"Write","hooks":[{"type":"command","command":"/odd/place/prog hook pre-write"}]}],
    "PostToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"tolvar hook tool-audit"}]}]},
    "model":"x"})");
  remove_claude_hooks(root(), {.home = std::nullopt, .program = "/odd/place/prog"});
  EXPECT_EQ(commands("PreToolUse"), std::vector<std::string>{"my-wrapper hook pre-write"});
  // The key must survive with an empty array. document() returns a non-const Json, so a missing
  // key would read as null and fail this check.
  EXPECT_TRUE(document()["hooks"]["PostToolUse"].is_array());
  EXPECT_TRUE(document()["hooks"]["PostToolUse"].empty());
  EXPECT_EQ(document()["model"], "x");
}

TEST_F(ClaudeHooksTest, RemovalRewritesInTheWrittenFormAndLeavesBadFilesAlone) {
  // There are no hooks to take out, yet the file is rewritten: members sorted, two-space indent
  // and a newline at the end.
  write_file(settings(), "{\"b\":1,\"a\":{}}");
  remove_claude_hooks(root(), context());
  EXPECT_EQ(read_file(settings()), "{\n  \"a\": {},\n  \"b\": 1\n}\n");

  write_file(settings(), "{ not json");
  remove_claude_hooks(root(), context());
  EXPECT_EQ(read_file(settings()), "{ not json");

  // With no project there is nothing to remove, and the call must not create the directory on its
  // way.
  fs::remove_all(root());
  remove_claude_hooks(root(), context());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(ClaudeHooksTest, RegistrationThenRemovalLeavesEmptyArrays) {
  ensure_claude_hooks(root(), context());
  // Removal does not restore the state before registration: the file, the "hooks" object and both
  // event keys remain.
  remove_claude_hooks(root(), context());
  EXPECT_EQ(read_file(settings()), "{\n  \"hooks\": {\n    \"PostToolUse\": [],\n    \"PreToolUse\": []\n  }\n}\n");
}

TEST(WorkspaceRoot, FindsTheNearestDirectoryHoldingAWorkspace) {
  TempDir dir;
  const fs::path outer = dir.path() / "outer";
  fs::create_directories(outer / ".tolvar");
  fs::create_directories(outer / "inner" / "deep");
  // A regular file of the same name does not count, so the walk from "deep" passes "inner" and
  // ends at "outer".
  write_file(outer / "inner" / ".tolvar", "a file, not a workspace");
  EXPECT_EQ(nearest_workspace_root(outer), outer);
  EXPECT_EQ(nearest_workspace_root(outer / "inner" / "deep"), outer);
  // Once the starting directory has its own folder it wins over the one in "outer", since the walk
  // tests the start before its parents.
  fs::create_directories(outer / "inner" / "deep" / ".tolvar");
  EXPECT_EQ(nearest_workspace_root(outer / "inner" / "deep"), outer / "inner" / "deep");
}

TEST(WorkspaceRoot, StopsAtTheHomeWhoseFolderIsTolvarsOwnData) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home / ".tolvar" / "knowledge");  // the staged corpus, global state
  fs::create_directories(home / "proj" / "src");
  fs::create_directories(dir.path() / ".tolvar");  // a workspace above the home is none of the user's
  // HOME ends in a slash here, so the stop at the home must not depend on an exact text match.
  const test_support::ScopedEnv env("HOME", (home.string() + "/").c_str());
  // Both the home and the directory above it hold a .tolvar folder, and neither may be returned:
  // the walk ends at the home.
  EXPECT_EQ(nearest_workspace_root(home / "proj" / "src"), std::nullopt);
  EXPECT_EQ(nearest_workspace_root(home), std::nullopt);
  fs::create_directories(home / "proj" / ".tolvar");
  EXPECT_EQ(nearest_workspace_root(home / "proj" / "src"), home / "proj");
  // Outside the home the walk goes on up, but never takes the filesystem root's.
  EXPECT_EQ(nearest_workspace_root(dir.path() / "elsewhere"), dir.path());
  EXPECT_EQ(nearest_workspace_root("/proc/tolvar-no-workspace/x"), std::nullopt);
}

TEST(WorkspaceRoot, APlainPathAndItsOtherSpellingsFindTheSameWorkspace) {
  // A plain absolute path is walked as text; one with an empty name, "." or
  // a separator at its end is read as a path. Both must stop at the same
  // folder, at the home and the filesystem root alike.
  TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home / "proj" / ".tolvar");
  fs::create_directories(home / "proj" / "src" / "deep");
  fs::create_directories(home / "loose" / "src");
  fs::create_directories(dir.path() / "outer" / ".tolvar");
  fs::create_directories(dir.path() / "outer" / "a" / "b");
  // A name that merely begins with .tolvar must not make "a" a workspace; the walk has to go on to
  // "outer".
  fs::create_directories(dir.path() / "outer" / "a" / ".tolvar-not");
  const test_support::ScopedEnv env("HOME", home.c_str());
  // The starting directory need not exist: "missing/deeper" is not created, yet the walk climbs
  // from it to "outer".
  const std::vector<std::pair<fs::path, std::optional<fs::path>>> cases = {
      {home / "proj" / "src" / "deep", home / "proj"},
      {home / "proj", home / "proj"},
      {home / "loose" / "src", std::nullopt},
      {home, std::nullopt},
      {dir.path() / "outer" / "a" / "b", dir.path() / "outer"},
      {dir.path() / "outer" / "a" / "missing" / "deeper", dir.path() / "outer"},
      {"/proc/tolvar-no-workspace/x", std::nullopt},
  };
  for (const auto& [start, expected] : cases) {
    const std::string text = start.string();
    // The last spelling doubles the separator before the final name, so "/t/home/proj" becomes
    // "/t/home//proj".
    for (const fs::path& spelling : {start, fs::path(text + "/"), fs::path(text + "/."),
                                     fs::path(text.substr(0, text.rfind('/')) + "//" + text.substr(text.rfind('/') + 1))}) {
      const std::optional<fs::path> found = nearest_workspace_root(spelling);
      // Must be an ASSERT: if only one side had a value, the code below could dereference an empty
      // expected.
      ASSERT_EQ(found.has_value(), expected.has_value()) << spelling;
      if (found) {
        // Compares the directories themselves, because a result may keep the odd spelling it was
        // found through.
        EXPECT_TRUE(fs::equivalent(*found, *expected)) << spelling << " found " << *found;
      }
    }
  }
}

TEST(ProgramPath, TheWholeProgramStandsForTheFrontBesideIt) {
  TempDir dir;
  const fs::path core = dir.path() / "tolvar-core";
  const fs::path front = dir.path() / "tolvar";
  write_file(core, "");
  EXPECT_EQ(front_for(core), core);  // no front beside it
  write_file(front, "");
  ::chmod(front.c_str(), 0644);
  EXPECT_EQ(front_for(core), core);  // a front that cannot run is no front
  ::chmod(front.c_str(), 0755);
  EXPECT_EQ(front_for(core), front);
  // The front given as input comes back unchanged.
  EXPECT_EQ(front_for(front), front);
  const fs::path other = dir.path() / "sub" / "tolvar-core";
  // Directories usually carry execute bits, so the permission check alone would accept this one.
  // The path passed in need not exist: sub/tolvar-core is never written.
  fs::create_directories(front.parent_path() / "sub" / "tolvar");  // a directory is no front
  EXPECT_EQ(front_for(other), other);
}

}  // namespace
}  // namespace tolvar::app::commands
