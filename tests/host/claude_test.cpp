/*
 * Checks the Claude Code driver from the flags it builds to the events and replies it reads back.
 * Some tests call the argument builders and output parsers directly; others let the driver start a
 * fake `claude` that plays scripted steps, then inspect the reply, the events and the recorded
 * starts. The plain and the streaming form of a call are expected to agree on replies and
 * refusals. Flags depend on environment variables and on one process-wide hook program, so tests
 * set these through scoped guards that put the old value back.
 */
#include "host/claude.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fake_base.hpp"
#include "host/driver_common.hpp"
#include "host/prompt.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;
using runtime::CompletionRequest;
using runtime::StreamEvent;
using testing::FakeBase;
using testing::ScopedEnv;
using testing::fake_bin;
using testing::ask;

ClaudeCodeDriver fake_claude(std::chrono::seconds timeout = std::chrono::seconds(120)) {
  return ClaudeCodeDriver(fake_bin("claude"), "--print", timeout);
}

// Takes one output line through the same two stages as a stream: parse it as an object, then map
// it to an event. An empty result can mean either that the line was no JSON object or that the
// object maps to no event.
std::optional<StreamEvent> event(const char* line) {
  const auto object = parse_object_line(line);
  return object ? claude_line_event(*object) : std::nullopt;
}

// The id here is not the provider name that replies carry, which is `claude-code-cli`.
TEST(ClaudeCodeDriver, Identity) {
  const ClaudeCodeDriver d = fake_claude();
  EXPECT_EQ(d.id(), "claude-code");
  EXPECT_EQ(d.display_name(), "Claude Code CLI");
  EXPECT_EQ(d.install_hint(), "npm install -g @anthropic-ai/claude-code");
  EXPECT_EQ(d.login_hint(), "claude auth login");
  EXPECT_FALSE(d.runtime_flag());
  EXPECT_EQ(d.capabilities(), (runtime::BrainCapabilities{true, true, true, true}));
}

// Sets the program the hooks call for as long as it lives.
class ScopedHookProgram {
 public:
  // The initialiser list runs before the body, so `saved_` holds the earlier program by the time
  // the new one is set. An empty optional is a valid argument and means that there is no hook
  // program.
  explicit ScopedHookProgram(std::optional<std::filesystem::path> program) : saved_(hook_program()) {
    set_hook_program(std::move(program));
  }
  // Guards may nest: they are destroyed in reverse order, so each one restores the value it found.
  ~ScopedHookProgram() { set_hook_program(saved_); }

 private:
  // Stays optional so that having had no program can be restored too.
  std::optional<std::filesystem::path> saved_;
};

bool any_bypass(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find("dangerously") != std::string::npos; });
}

// Three kinds of flags are possible: governed, read-only and bypass. Read-only wins over the
// bypass, and a refusal of the bypass wins over a request for it.
TEST(ClaudeCodeDriver, PermissionFlagsByCallKind) {
  // A null value unsets the variable, so settings in the shell that runs the tests cannot change
  // the flags.
  ScopedEnv on("TOLVAR_SKIP_PERMS", nullptr);
  ScopedEnv off("TOLVAR_NO_SKIP_PERMS", nullptr);
  const ScopedHookProgram hook(std::filesystem::path("/opt/tol var/tolvar"));
  const ClaudeCodeDriver d = fake_claude();
  const std::vector<std::string> head = {"--print", "--output-format", "json"};
  // Puts the common first three arguments in front, so that each case below states only the
  // permission part.
  const auto with_head = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = head;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::vector<std::string> read_only = with_head({"--disallowedTools", "Bash,Write,Edit,MultiEdit,NotebookEdit"});

  // Governed: edits accepted, commands only through the hook, never the bypass.
  const auto governed = d.base_args("json");
  // Three leading arguments plus six for permissions. The size must be asserted first because
  // index 6, the settings text, is read next; that text is compared only with itself here and has
  // its own test below.
  ASSERT_EQ(governed.size(), 9u);
  EXPECT_EQ(governed, with_head({"--permission-mode", "acceptEdits", "--settings", governed[6], "--allowedTools", "Bash"}));
  EXPECT_FALSE(any_bypass(governed));
  // Read-only, even with the bypass asked for.
  EXPECT_EQ(d.base_args("json", true), read_only);
  {
    // Asking for the bypass replaces the whole governed set, hook settings included, but leaves a
    // read-only call as it was.
    ScopedEnv bypass("TOLVAR_SKIP_PERMS", "1");
    EXPECT_EQ(d.base_args("json", true), read_only);
    EXPECT_EQ(d.base_args("json"), with_head({"--dangerously-skip-permissions"}));
    // The refusal of the bypass wins over the request for it.
    ScopedEnv refuse("TOLVAR_NO_SKIP_PERMS", "1");
    EXPECT_EQ(d.base_args("json"), governed);
  }
  // Only the exact text `1` turns the bypass on. Even ` 1` with a leading blank keeps the governed
  // flags, so an unclear value never loosens permissions.
  for (const char* not_one : {"true", " 1", "0", ""}) {
    ScopedEnv bypass("TOLVAR_SKIP_PERMS", not_one);
    EXPECT_EQ(d.base_args("json"), governed) << '"' << not_one << '"';
  }
  // Without the hook program no command is allowed: the CLI refuses them.
  const ScopedHookProgram none(std::nullopt);
  // Both the settings and the `Bash` allowance disappear together, since commands are allowed only
  // when the hook can check them.
  EXPECT_EQ(d.base_args("json"), with_head({"--permission-mode", "acceptEdits"}));
}

TEST(ClaudeCodeDriver, HookSettingsCallTheProgramByAbsolutePath) {
  const json plain = json::parse(claude_hook_settings("/usr/local/bin/tolvar"));
  const json& pre = plain["hooks"]["PreToolUse"];
  // The entries are read by position below: file edits first, then shell commands.
  ASSERT_EQ(pre.size(), 2u);
  EXPECT_EQ(pre[0]["matcher"], "Write|Edit|MultiEdit|NotebookEdit");
  EXPECT_EQ(pre[0]["hooks"][0]["command"], "/usr/local/bin/tolvar hook pre-write");
  EXPECT_EQ(pre[1]["matcher"], "Bash");
  EXPECT_EQ(pre[1]["hooks"][0]["command"], "/usr/local/bin/tolvar hook pre-bash");
  EXPECT_EQ(plain["hooks"]["PostToolUse"][0]["hooks"][0]["command"], "/usr/local/bin/tolvar hook tool-audit");
  // A path the shell would split or expand is quoted.
  const json odd = json::parse(claude_hook_settings("/opt/it's here/$HOME/tolvar"));
  // Single quotes keep the blank and `$HOME` literal. An apostrophe cannot stand inside them, so
  // the quoted run is closed, the apostrophe is escaped alone and a new run is opened: `it's`
  // becomes `it'\''s`.
  EXPECT_EQ(odd["hooks"]["PreToolUse"][1]["hooks"][0]["command"], "'/opt/it'\\''s here/$HOME/tolvar' hook pre-bash");
}

TEST(ClaudeCodeDriver, SessionFlagsFollowThePermissionFlags) {
  // Without a hook program the permission part is just two arguments, which puts the session flag
  // at index 5 in the checks below.
  const ScopedHookProgram none(std::nullopt);
  ClaudeCodeDriver d = fake_claude();
  EXPECT_EQ(d.command_args(ask("sonnet"), true),
            (std::vector<std::string>{"--print", "--output-format", "stream-json", "--permission-mode", "acceptEdits",
                                      "--verbose", "--model", "sonnet"}));
  // The two settings combine. Continuing without an id gives `--continue`, continuing with an id
  // gives `--resume` and the id, and an id alone gives `--session-id`, which names a session
  // without resuming one.
  d.set_continue(true);
  EXPECT_EQ(d.base_args("json"), (std::vector<std::string>{"--print", "--output-format", "json", "--permission-mode",
                                                           "acceptEdits", "--continue"}));
  d.set_session_id("sid-1");
  EXPECT_EQ(d.base_args("json").back(), "sid-1");
  EXPECT_EQ(d.base_args("json")[5], "--resume");
  d.set_continue(false);
  EXPECT_EQ(d.base_args("json")[5], "--session-id");
}

// As root, a default call runs; the explicit bypass is refused by the CLI in
// its own words, and those words reach the caller.
TEST(ClaudeCodeDriver, RootRefusalOfTheBypassIsReportedInTheBasesWords) {
  // Makes the fake base act as it would for the root user: it refuses the bypass flag. The first
  // call sends no such flag and so succeeds.
  ScopedEnv root("FAKE_BASE_AS_ROOT", "1");
  FakeBase fake;
  fake.steps(json::array({{{"reply", "done"}}}));
  EXPECT_EQ(fake_claude().complete(ask("", "hello")).text, "done");
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", "1");
  // Both forms must surface the refusal text itself, not a general message about a failed process.
  for (const bool streaming : {false, true}) {
    try {
      if (streaming) fake_claude().complete_streaming(ask("", "hello"), [](StreamEvent) {});
      else fake_claude().complete(ask("", "hello"));
      FAIL() << "the bypass ran as root";
    } catch (const runtime::RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be used with root/sudo privileges"), std::string::npos) << e.what();
      EXPECT_EQ(e.kind(), runtime::RuntimeError::Kind::HostProcess);
    }
  }
}

// A goal that is one character too long loses its `/goal` prefix but none of its text, so the work
// still reaches the model. A goal within the limit keeps the directive.
TEST(ClaudeCodeDriver, GoalOverTheCliLimitGoesAsAPlainPrompt) {
  const std::string long_goal = "/goal " + std::string(kGoalConditionLimit + 1, 'g');
  const std::string short_goal = "/goal build it";
  FakeBase fake;
  fake.steps(json::array({{{"reply", "working"}}}));
  EXPECT_EQ(fake_claude().complete(ask("", long_goal)).text, "working");
  EXPECT_EQ(fake_claude().complete(ask("", short_goal)).text, "working");
  const auto starts = fake.starts();
  ASSERT_EQ(starts.size(), 2u);
  // The prompt may travel on stdin or as the last argument depending on its length, so both are
  // joined before searching.
  const std::string sent = starts[0]["stdin"].get<std::string>() + testing::argv_of(starts[0]).back();
  EXPECT_EQ(sent.find("/goal"), std::string::npos);
  EXPECT_NE(sent.find(std::string(kGoalConditionLimit + 1, 'g')), std::string::npos);
  EXPECT_EQ(testing::argv_of(starts[1]).back(), short_goal);
}

// The limit is 8,000 UTF-16 units, not bytes or characters. 8,000 three-byte characters are 24,000
// bytes but 8,000 units and fit; 4,001 four-byte characters are 8,002 units and do not. Text
// without the directive has no limit, and `/goalkeeper` is not the directive because no blank
// follows `/goal`.
TEST(FitGoalDirective, CountsAsTheCliCounts) {
  const struct {
    std::string prompt;
    bool kept;
  } cases[] = {
      {"/goal " + std::string(8000, 'a'), true},
      {"/goal " + std::string(8001, 'a'), false},
      // Three bytes, one unit: 8000 of them still fit.
      {"/goal " + [] { std::string s; for (int i = 0; i < 8000; ++i) s += "\xE5\xAE\x8C"; return s; }(), true},
      // Four bytes, two units: 4001 of them do not.
      {"/goal " + [] { std::string s; for (int i = 0; i < 4001; ++i) s += "\xF0\x9F\x98\x80"; return s; }(), false},
      {std::string(9000, 'a'), true},
      {"/goalkeeper " + std::string(9000, 'a'), true},
  };
  for (const auto& c : cases) {
    const std::string fitted = fit_goal_directive(c.prompt);
    // The 6 is the length of `/goal ` with its blank, so the expected text is the bare condition.
    if (c.kept) EXPECT_EQ(fitted, c.prompt) << c.prompt.substr(0, 20);
    else EXPECT_EQ(fitted, c.prompt.substr(6)) << c.prompt.substr(0, 20);
  }
}

// What the CLI answers itself is its refusal, never the model's reply.
TEST(ClaudeCodeDriver, ACallTheCliAnswersItselfFailsWithItsWords) {
  // The first case looks like a success, with exit 0 and `is_error` false, but no model turn took
  // place. The second also carries the refusal as assistant text, which must not be handed back as
  // a reply. Both have to end in an error holding the CLI's words.
  const struct {
    const char* name;
    json steps;
    const char* words;
  } cases[] = {
      {"goal refused", json::array({{{"out", R"j({"type":"result","subtype":"success","is_error":false,"num_turns":0,"local_command":"goal","result":"Goal condition is limited to 8000 characters (got 38558)"})j"}}}),
       "Goal condition is limited to 8000 characters (got 38558)"},
      {"not logged in, exit 1",
       json::array({{{"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"Invalid API key · Please run /login"}]}})"}},
                    {{"out", R"({"type":"result","subtype":"success","is_error":true,"num_turns":1,"result":"Invalid API key · Please run /login"})"}},
                    {{"exit", 1}}}),
       "Invalid API key · Please run /login"},
  };
  for (const auto& c : cases) {
    // A fresh fake for each case; both forms of the call then play the same steps.
    FakeBase fake;
    fake.steps(c.steps);
    for (const bool streaming : {false, true}) {
      try {
        const auto r = streaming ? fake_claude().complete_streaming(ask("", "build it"), [](StreamEvent) {})
                                 : fake_claude().complete(ask("", "build it"));
        ADD_FAILURE() << c.name << ": answered " << r.text;
      } catch (const runtime::RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << c.name << ": " << e.what();
      }
    }
  }
}

// Names are trimmed before use. Four names, and a blank one, add no `--model` at all, and the
// match is case-sensitive: `stub` is left out, while `Stub` is passed on.
TEST(ModelArgs, Table) {
  const struct {
    const char* model;
    std::vector<std::string> args;
  } cases[] = {{" opus ", {"--model", "opus"}}, {"claude-sonnet-4", {"--model", "claude-sonnet-4"}}, {"m", {}},
               {"stub", {}}, {"flaky", {}}, {"offline", {}}, {"", {}}, {"  ", {}}, {"Stub", {"--model", "Stub"}}};
  for (const auto& c : cases) EXPECT_EQ(model_args(c.model), c.args) << c.model;
}

TEST(ClaudeOutput, ResultUsageAndNotes) {
  const std::string ok =
      R"({"type":"result","is_error":false,"subtype":"success","result":"Done","usage":{"input_tokens":100,"cache_read_input_tokens":20,"cache_creation_input_tokens":30,"output_tokens":7}})";
  EXPECT_EQ(claude_result_text(ok), "Done");
  // Input counts the cached parts as well: 100 + 20 + 30 = 150.
  EXPECT_EQ(claude_usage(ok), (runtime::TokenUsage{150, 7}));
  EXPECT_FALSE(claude_error_note(ok));

  const std::string max_turns =
      "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"A\"}]}}\n"
      "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"name\":\"Bash\"},{\"type\":\"text\",\"text\":\"B\"}]}}\n"
      "{\"type\":\"result\",\"is_error\":true,\"subtype\":\"error_max_turns\",\"result\":\"Reached max turns\"}";
  // An error result gives no reply text, even though it has a `result` string. The text blocks of
  // the assistant lines are joined by a newline instead, and the `tool_use` block between them is
  // skipped.
  EXPECT_FALSE(claude_result_text(max_turns));
  EXPECT_EQ(claude_assistant_text(max_turns), "A\nB");
  EXPECT_EQ(claude_error_note(max_turns), "底座达到最大轮次上限，本阶段输出可能不完整");

  // A subtype that starts with `error` is enough for a note even when `is_error` is false. Unknown
  // subtypes are quoted in the note, a missing one is left out, and known ones get their own
  // sentence.
  EXPECT_EQ(claude_error_note(R"({"type":"result","is_error":false,"subtype":"error_x"})"),
            "底座异常终止（error_x），输出可能不完整");
  EXPECT_EQ(claude_error_note(R"({"type":"result","is_error":true})"), "底座异常终止，输出可能不完整");
  EXPECT_EQ(claude_error_note(R"({"type":"result","subtype":"error_during_execution"})"),
            "底座执行中出错，本阶段输出可能不完整");
  // A result without a text result is passed over; the first with usage counts.
  EXPECT_EQ(claude_result_text("{\"type\":\"result\",\"result\":5}\n{\"type\":\"result\",\"result\":\"later\"}"), "later");
  // A missing `input_tokens` counts as 0 and does not make the usage record invalid.
  EXPECT_EQ(claude_usage("{\"type\":\"result\"}\n{\"type\":\"result\",\"usage\":{\"output_tokens\":3}}"),
            (runtime::TokenUsage{0, 3}));
}

// Each line gives at most one event, taken from the first block that is usable. In the first case
// the empty text block is passed over, so the tool call behind it is reported.
TEST(ClaudeLineEvent, Table) {
  EXPECT_EQ(event(R"({"type":"assistant","message":{"content":[{"type":"text","text":""},{"type":"tool_use","name":"Read","input":{"file_path":"a.ts"}}]}})"),
            (StreamEvent{StreamEvent::ToolUse{"Read", "a.ts", std::nullopt}}));
  // An empty thinking block still reports that thinking has begun; one with text gives a
  // `Thinking` event.
  EXPECT_EQ(event(R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":""}]}})"),
            (StreamEvent{StreamEvent::ThinkingStarted{}}));
  // A block that is not an object and a block of an unhandled type are both skipped without losing
  // the rest of the line.
  EXPECT_EQ(event(R"({"type":"assistant","message":{"content":[1,{"type":"image"},{"type":"thinking","thinking":"hmm"}]}})"),
            (StreamEvent{StreamEvent::Thinking{"hmm"}}));
  // A tool result whose content is a list gives an empty text. Without an `is_error` field it
  // counts as successful.
  EXPECT_EQ(event(R"({"type":"user","message":{"content":[{"type":"tool_result","content":[{"type":"text","text":"x"}]}]}})"),
            (StreamEvent{StreamEvent::ToolResult{"", true}}));
  EXPECT_EQ(event(R"({"type":"user","message":{"content":[{"type":"text","text":"t"},{"type":"tool_result","content":"bad","is_error":true}]}})"),
            (StreamEvent{StreamEvent::ToolResult{"bad", false}}));
  // The result line makes no event of its own; it is read for the reply and usage.
  EXPECT_FALSE(event(R"({"type":"result","result":"x"})"));
  // Content that is plain text instead of a list of blocks is ignored.
  EXPECT_FALSE(event(R"({"type":"assistant","message":{"content":"text"}})"));
  EXPECT_FALSE(event("plain"));
}

TEST(ClaudeCodeDriver, CompleteReadsTheJsonResult) {
  FakeBase fake;
  fake.steps(json::array({{{"replay", "claude-result.json"}}}));
  ClaudeCodeDriver d = fake_claude();
  // The workspace is also what the started program receives as its govern root, checked at the end
  // of this test.
  d.set_workspace(fake.dir());
  const auto r = d.complete(ask("opus"));
  EXPECT_EQ(r.text, "Plan: three steps.");
  EXPECT_EQ(r.provider, "claude-code-cli");
  EXPECT_EQ(r.model, "opus");
  EXPECT_EQ(r.usage, (runtime::TokenUsage{15, 40}));
  const auto start = fake.starts().at(0);
  EXPECT_EQ(testing::argv_of(start).back(), "Make hello.txt");  // the prompt fits the command line
  EXPECT_EQ(start["govern_root"], fake.dir().string());
}

// A result that is present but blank is the answer. Falling back to the assistant text is for
// error results, so `A` must not appear here.
TEST(ClaudeCodeDriver, CompleteEmptyResultBeatsAssistantText) {
  FakeBase fake;
  fake.steps(json::array({{{"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"A"}]}})"}},
                          {{"out", R"({"type":"result","subtype":"success","result":""})"}}}));
  EXPECT_EQ(fake_claude().complete(ask()).text, "");
  // The streaming form gives the same blank reply, never the event stream.
  const auto streamed = fake_claude().complete_streaming(ask(), [](StreamEvent) {});
  EXPECT_EQ(streamed.text, "");
}

// Plays a recorded stream and compares the complete event list, so order matters as much as
// content. A file write also carries its edit, with empty old text for a new file, and a failed
// command arrives as a tool result marked false.
TEST(ClaudeCodeDriver, StreamingParsesTheRealStream) {
  FakeBase fake;
  fake.steps(json::array({{{"replay", "claude-stream.jsonl"}}}));
  std::vector<StreamEvent> events;
  const auto r = fake_claude().complete_streaming(ask("sonnet"), [&](StreamEvent e) { events.push_back(std::move(e)); });
  EXPECT_EQ(r.text, "Done: hello.txt holds hello.");
  EXPECT_EQ(r.usage, (runtime::TokenUsage{150, 7}));
  const std::vector<StreamEvent> expected = {
      StreamEvent{StreamEvent::Thinking{"The user wants a hello file."}},
      StreamEvent{StreamEvent::Text{"I'll create the file."}},
      StreamEvent{StreamEvent::ToolUse{"Write", "/tmp/project/hello.txt",
                                       runtime::FileEdit{"/tmp/project/hello.txt", "", "hello\n"}}},
      StreamEvent{StreamEvent::ToolResult{"File created successfully at: /tmp/project/hello.txt", true}},
      StreamEvent{StreamEvent::ToolUse{"Bash", "cat hello.txt", std::nullopt}},
      StreamEvent{StreamEvent::ToolResult{"cat: nope: No such file or directory", false}},
      StreamEvent{StreamEvent::Text{"Done: hello.txt holds hello."}},
  };
  EXPECT_EQ(events, expected);
  const auto argv = testing::argv_of(fake.starts().at(0));
  // Only the flags before the model name are compared. They hold while no hook program is set,
  // since one would add `--settings` and `--allowedTools`.
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 7),
            (std::vector<std::string>{"--print", "--output-format", "stream-json", "--permission-mode", "acceptEdits",
                                      "--verbose", "--model"}));
}

// The word `limit` from the error record is not the reply. The assistant text gathered so far is
// returned, and the warning arrives as the last event so that the caller knows the text may be
// incomplete.
TEST(ClaudeCodeDriver, StreamingErrorRecordWarnsAndAnswersWithAssistantText) {
  FakeBase fake;
  fake.steps(json::array({{{"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"A"}]}})"}},
                          {{"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"B"}]}})"}},
                          {{"out", R"({"type":"result","is_error":true,"subtype":"error_max_turns","result":"limit"})"}}}));
  std::vector<StreamEvent> events;
  const auto r = fake_claude().complete_streaming(ask(), [&](StreamEvent e) { events.push_back(std::move(e)); });
  EXPECT_EQ(r.text, "A\nB");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (StreamEvent{StreamEvent::Warning{"底座达到最大轮次上限，本阶段输出可能不完整"}}));
}

// The result line comes first, then silence until the idle limit of 1 second ends the run. The
// answer is already complete, so it is returned as a success, and the single start shows that the
// work was not done twice.
TEST(ClaudeCodeDriver, IdleTimeoutAfterAResultIsSalvaged) {
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "1");
  FakeBase fake;
  fake.steps(json::array({{{"out", R"({"type":"result","subtype":"success","result":"Saved","usage":{"output_tokens":2}})"}},
                          {{"sleep", 30}}}));
  const auto r = fake_claude().complete_streaming(ask(), [](StreamEvent) {});
  EXPECT_EQ(r.text, "Saved");
  EXPECT_EQ(r.usage.output, 2u);
  EXPECT_EQ(fake.starts().size(), 1u);
}

// The stream breaks off with nothing usable, so the driver tries the plain form once. The same
// steps fail again and the error reaches the caller after two starts.
TEST(ClaudeCodeDriver, StreamingFailureWithoutUsableLinesRunsCompleteOnce) {
  FakeBase fake;
  fake.steps(json::array({{{"out", "{\"type\":\"system\"}"}}, {{"exit", 1}}}));
  EXPECT_THROW(fake_claude().complete_streaming(ask(), [](StreamEvent) {}), runtime::RuntimeError);
  EXPECT_EQ(fake.starts().size(), 2u);
  // Index 2 is the value of `--output-format`, which tells the plain retry from the first,
  // streaming start.
  EXPECT_EQ(testing::argv_of(fake.starts()[1])[2], "json");
}

TEST(ClaudeCodeDriver, CancelledStreamingRunIsNotRetried) {
  FakeBase fake;
  std::stop_source source;
  // Stop from the handler's thread once the base has spoken.
  fake.steps(json::array({{{"out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"}]}})"}},
                          {{"sleep", 30}}}));
  try {
    // The handler requests the stop during the first event, while the base is about to sleep, so
    // the run is certainly under way when it is cancelled.
    fake_claude().complete_streaming(ask(), [&](StreamEvent) { source.request_stop(); }, source.get_token());
    ADD_FAILURE() << "no error";
  } catch (const runtime::RuntimeError& e) {
    EXPECT_EQ(e.kind(), runtime::RuntimeError::Kind::Cancelled) << e.what();
  }
  // A failed stream may be retried in the plain form, but a cancelled one must not be, or work
  // would go on after the caller stopped it.
  EXPECT_EQ(fake.starts().size(), 1u);
}

// The clone keeps how to run, that is the print flag, workspace and timeout, and drops what ties
// it to a conversation. With the session id copied, two drivers would write to the same session.
TEST(ClaudeCodeDriver, CloneStartsAFreshConversation) {
  ClaudeCodeDriver d(fake_bin("claude"), "-p", std::chrono::seconds(9));
  d.set_session_id("sid");
  d.set_continue(true);
  d.set_workspace("/tmp");
  const auto clone = d.boxed_clone();
  const auto* c = dynamic_cast<const ClaudeCodeDriver*>(clone.get());
  // Checked with an assert because the lines after it dereference the pointer.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->print_flag(), "-p");
  EXPECT_FALSE(c->settings().session_id);
  EXPECT_FALSE(c->settings().continue_last);
  EXPECT_EQ(c->settings().workspace, std::filesystem::path("/tmp"));
  EXPECT_EQ(c->settings().timeout, std::chrono::seconds(9));
}

// Gives each login test a home directory without credentials and an environment without login
// variables, so that the outcome depends on what the test itself adds.
class ClaudeLogin : public ::testing::Test {
 protected:
  // The configuration directory is cleared along with the login variables, or credentials would be
  // looked for there instead of below the temporary home.
  void SetUp() override {
    for (const char* v : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK",
                          "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY", "CLAUDE_CONFIG_DIR"})
      cleared_.push_back(std::make_unique<ScopedEnv>(v, nullptr));
  }
  // Must be declared before `home`, whose initialiser uses its directory. Members are destroyed in
  // reverse order, so `HOME` is restored before the fake goes away.
  FakeBase fake;
  ScopedEnv home{"HOME", fake.dir().string()};
  // Holds the guards until the test ends; as locals in the loop they would restore each variable
  // at once.
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
  ClaudeCodeDriver driver = fake_claude();
};

// What counts is that the variable is set, not its value, and the answer comes without starting
// the CLI.
TEST_F(ClaudeLogin, AnyLoginVariableCountsEvenZero) {
  ScopedEnv v("CLAUDE_CODE_USE_VERTEX", "0");
  EXPECT_EQ(driver.probe_auth(), AuthStatus::LoggedIn);
  EXPECT_TRUE(fake.starts().empty());
}

// A directory with the name of the credentials file does not count, so the CLI is asked and its
// answer is used. Once a regular file is there, the probe answers from it and the number of starts
// stays at 1.
TEST_F(ClaudeLogin, CredentialsFileMustBeARegularFile) {
  ScopedEnv empty("CLAUDE_CONFIG_DIR", "");
  std::filesystem::create_directories(fake.dir() / ".claude" / ".credentials.json");
  fake.steps(json::array({{{"out", R"({"loggedIn": false, "authMethod": "none"})"}}}));
  EXPECT_EQ(driver.probe_auth(), AuthStatus::NotLoggedIn);
  EXPECT_EQ(testing::argv_of(fake.starts().at(0)), (std::vector<std::string>{"auth", "status"}));
  std::filesystem::remove(fake.dir() / ".claude" / ".credentials.json");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next probe.
  std::ofstream(fake.dir() / ".claude" / ".credentials.json") << "{}";
  EXPECT_EQ(driver.probe_auth(), AuthStatus::LoggedIn);
  EXPECT_EQ(fake.starts().size(), 1u);
}

// Every case exits with code 1, so the verdict rests on the output and not on the exit code. In
// JSON only a real boolean decides: the string `yes` gives `Unknown`. In plain text the denial has
// to win, since `Not logged in` also contains `logged in`.
TEST_F(ClaudeLogin, StatusOutput) {
  const struct {
    const char* out;
    AuthStatus status;
  } cases[] = {
      {R"({"loggedIn": true})", AuthStatus::LoggedIn},
      {R"({"loggedIn": "yes"})", AuthStatus::Unknown},
      {"Not logged in. Run claude auth login", AuthStatus::NotLoggedIn},
      {"Authenticated as a subscriber", AuthStatus::LoggedIn},
      {"You are logged out", AuthStatus::NotLoggedIn},
      {"", AuthStatus::Unknown},
  };
  for (const auto& c : cases) {
    fake.steps(json::array({{{"out", c.out}}, {{"exit", 1}}}));
    EXPECT_EQ(driver.probe_auth(), c.status) << c.out;
  }
}

}  // namespace
}  // namespace tolvar::host
