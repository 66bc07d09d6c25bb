/*
 * Checks how a chat turn becomes a build: how paths and tools are classed, how the first line is
 * put together, and what the switch does to events and the run lock. The middle tests call
 * react_to_first_write directly with a sink that collects or counts events, so no base is needed.
 * The last two drive whole turns through the fixture and show that a Markdown write stays
 * conversation, while a source write moves the turn to a branch of its own.
 */
#include "tui/chat/build_handoff.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent/phases/git.hpp"
#include "agent/state/run_lock.hpp"
#include "chat_fixture.hpp"

namespace tolvar::tui::chat {
namespace {

namespace script = test_support::script;
using runtime::StreamEvent;

// The rows fix the edges. "output" counts only as the top directory, in either case and with
// either slash, so src/output/x.ts is code. ".md" is a bare extension with no name before it and
// does not count as a document. Tool names are trimmed, so " apply_patch " is a write.
TEST(BuildHandoff, NonCodePathsAndWriteTools) {
  const std::vector<std::pair<std::string, bool>> paths = {
      {"output/prd.md", true},     {"OUTPUT\\notes.txt", true}, {".Tolvar/state.json", true},
      {"docs/guide.MarkDown", true}, {"README.md", true},       {"src/app.ts", false},
      {".md", false},              {"  ", false},               {"src/output/x.ts", false},
  };
  for (const auto& [path, non_code] : paths) EXPECT_EQ(is_non_code_path(path), non_code) << path;

  const std::vector<std::pair<std::string, bool>> tools = {
      {"Write", true}, {" apply_patch ", true}, {"MultiEdit", true}, {"NotebookEdit", true},
      {"create", true}, {"Read", false},        {"Bash", false},     {"update", false},
  };
  for (const auto& [tool, writes] : tools) EXPECT_EQ(is_write_tool(tool), writes) << tool;
}

// Firmware goes before the line with a rule between them, except for claude-code. With no firmware
// the rule is left out as well, and the line is sent bare.
TEST(BuildHandoff, FirstTurnTextKeepsFirmwareOutOfClaudeCode) {
  const std::vector<host::session::ChatMessage> none;
  EXPECT_EQ(first_turn_text(std::string("FW"), "claude-code", none, "hi"), "hi");
  EXPECT_EQ(first_turn_text(std::string("FW"), "codex", none, "hi"), "FW\n\n---\n\nhi");
  EXPECT_EQ(first_turn_text(std::nullopt, "codex", none, "hi"), "hi");
}

TEST(BuildHandoff, SwitchesOnceAndOnlyWhenEnabled) {
  test_support::TempDir root;
  std::vector<agent::events::EngineEvent> seen;
  const agent::events::EventSink sink([&seen](agent::events::EngineEvent e) { seen.push_back(std::move(e)); });

  BuildHandoff disabled(false);
  // A disabled handoff and a null one are both accepted and do nothing: no event, no flag.
  react_to_first_write(&disabled, root.path(), sink);
  react_to_first_write(nullptr, root.path(), sink);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(disabled.became_build);

  BuildHandoff handoff(true);
  react_to_first_write(&handoff, root.path(), sink);
  // The second write of the turn must change nothing: the flag is already set, so only one intent
  // card is counted below.
  react_to_first_write(&handoff, root.path(), sink);
  EXPECT_TRUE(handoff.became_build);
  std::size_t cards = 0;
  for (const auto& e : seen) cards += std::holds_alternative<agent::events::IntentDecided>(e) ? 1 : 0;
  EXPECT_EQ(cards, 1u);
  ASSERT_TRUE(handoff.lock.has_value());
  EXPECT_TRUE(handoff.lock->owned());
}

// Failing to get the lock does not stop the switch: the turn still becomes a build, just with no
// lock in the handoff.
TEST(BuildHandoff, LockHeldByAnotherRunStillSwitches) {
  test_support::TempDir root;
  // Another live process's lock: its pid in the file, the file held by flock.
  std::string line = agent::state::lock_line_for_self();
  // Swaps the text up to the first space for the parent's pid, a process that is alive and is not
  // this one, and keeps the rest of the line as it was.
  line.replace(0, line.find(' '), "pid=" + std::to_string(::getppid()));
  const std::filesystem::path path = agent::state::run_lock_path(root.path());
  test_support::write_file(path, line);
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // A flock belongs to the open file, not to the process, so this descriptor blocks a second open
  // of the same path even from here. It has to stay open until the checks are done.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::size_t notices = 0;
  const agent::events::EventSink sink([&notices](agent::events::EngineEvent e) {
    notices += std::holds_alternative<agent::events::Log>(e) ? 1 : 0;
  });
  BuildHandoff handoff(true);
  react_to_first_write(&handoff, root.path(), sink);
  EXPECT_TRUE(handoff.became_build);
  EXPECT_FALSE(handoff.lock.has_value());
  EXPECT_EQ(notices, 1u);  // the build notice; no branch outside a repository
  ::close(other);
}

TEST(ChatBuild, WriteOfAMarkdownFileStaysConversation) {
  ChatFixture f;
  // The tool is a write tool, so it is the path alone that keeps the turn a conversation.
  f.ready().then({script::tool_use("Write", {{"file_path", "output/prd.md"}}), script::tool_result("ok"),
                  script::text("Wrote the PRD."), script::done()});
  f.run("write a prd");
  EXPECT_FALSE(f.success().became_build);
  EXPECT_TRUE(f.events_of<agent::events::IntentDecided>().empty());
}

TEST(ChatBuild, FirstSourceWriteTurnsTheTurnIntoABuildOnItsOwnBranch) {
  ChatFixture f;
  const auto git = [&f](std::vector<std::string> args) {
    return agent::phases::run_git(f.root(), args).has_value();
  };
  // HOME is the fixture's temporary directory by now, so no real configuration is touched. The
  // commit needs a name and an email, and signing is turned off so that it needs no key.
  test_support::write_file(std::filesystem::path(std::getenv("HOME")) / ".gitconfig",
                           "[user]\n\tname = T\n\temail = t@example.invalid\n[commit]\n\tgpgsign = false\n");
  // Names the first branch, so the check that the turn left "main" does not depend on git's
  // default.
  ASSERT_TRUE(git({"init", "-q", "-b", "main"}));
  test_support::write_file(f.root() / "README.txt", "shop\n");
  ASSERT_TRUE(git({"add", "."}));
  ASSERT_TRUE(git({"commit", "-q", "-m", "start"}));

  // The scripted tool events write nothing themselves. These callbacks put the files on disk, so
  // the note about changed files has something to find.
  const auto write_main = [&f] { test_support::write_file(f.root() / "src" / "main.ts", "console.log('hi');\n"); };
  const auto write_style = [&f] { test_support::write_file(f.root() / "src" / "style.css", "body{}\n"); };
  f.ready().then({script::tool_use("Write", {{"file_path", "src/main.ts"}}),
                  script::after_doing(write_main, script::tool_result("written")),
                  script::tool_use("Edit", {{"file_path", "src/style.css"}}),
                  script::after_doing(write_style, script::tool_result("written")),
                  script::text("Built the page."), script::done()});

  f.run("make a landing page");

  const TurnSucceeded done = f.success();
  EXPECT_TRUE(done.became_build);
  // Two source writes, but only the first one switches the turn.
  EXPECT_EQ(f.events_of<agent::events::IntentDecided>().size(), 1u);
  EXPECT_EQ(f.notices_containing("[build] This turn is writing real files"), 1u);
  EXPECT_EQ(f.notices_containing("[trust] Working on an isolated branch"), 1u);
  EXPECT_EQ(f.notices_containing("team · build done"), 1u);
  // Git lists a wholly untracked directory as one entry, so main.ts and style.css appear together
  // as src/.
  EXPECT_EQ(f.notices_containing("[note] files actually changed this turn: .tolvar/, src/"), 1u);
  EXPECT_NE(agent::phases::current_branch(f.root()), "main");
  // The turn's lock is gone with the turn.
  EXPECT_TRUE(agent::state::acquire_run_lock(f.root()).owned());
}

}  // namespace
}  // namespace tolvar::tui::chat
