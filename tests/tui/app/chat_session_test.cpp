/*
 * Checks the session file from both ends: a ChatSession rendered to JSON, parsed back, listed from
 * a project's chat directory, saved, and turned into a transcript again. Most of the tests build
 * JSON by hand, so they fix what the parser accepts, not just that it agrees with the renderer.
 * sample() supplies the session for the round trip and for the restore.
 */
#include "tui/app/chat_session.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Holds a text, a tool still running without a result, and a collapsed diff. base_session_id stays
// unset, so the rendered text must show null both for it and for the tool's result.
ChatSession sample() {
  ChatSession s;
  s.id = "0b0c6a1e-1111-4222-8333-444455556666";
  s.updated_at = "2026-12-17T10:00:00Z";
  s.backend = "codex";
  s.messages = {{"user", "build a shop"}, {"assistant", "done"}};
  FileDiff diff{"src/a.ts", 1, 1, {DiffHunk{{DiffLine{"-", 3, "old", {}}, DiffLine{"+", 3, "new", {{0, 3}}}}}}, false};
  s.display = std::vector<ChatMessage>{
      {ChatRole::You, std::string("build a shop"), false},
      {ChatRole::Host, ToolCall{"Bash", "npm test", ToolStatus::Running, std::nullopt, false, 0, true}, false},
      {ChatRole::Host, diff, true},
  };
  return s;
}

TEST(ChatSession, WrittenAndReadBackUnchangedWithAbsentValuesAsNull) {
  const ChatSession s = sample();
  const std::string text = render_chat_session(s);
  // Fixes the member order and the two-space indent as well as the values.
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"0b0c6a1e-1111-4222-8333-444455556666\",\n  \"updated_at\": "));
  EXPECT_NE(text.find("\"base_session_id\": null"), std::string::npos);
  EXPECT_NE(text.find("\"result\": null"), std::string::npos);
  EXPECT_TRUE(text.ends_with("}"));
  const auto back = parse_chat_session(text);
  // The streamed std::get<std::string> is evaluated only when the assertion fails, and then the
  // variant does hold the error text. On success it would throw.
  ASSERT_TRUE(std::holds_alternative<ChatSession>(back)) << std::get<std::string>(back);
  EXPECT_EQ(std::get<ChatSession>(back), s);
}

TEST(ChatSession, TheConversationIsStrictAndTheTranscriptLenientItemByItem) {
  const std::string good_item = R"({"role": "You", "kind": {"Text": "hi"}, "collapsed": false})";
  const auto with_display = [](const std::string& display) {
    return R"({"id": "a", "messages": [{"role": "user", "content": "x"}], "display": )" + display + "}";
  };
  // A bad item is dropped alone: in the row with three items the middle one lacks "collapsed" and
  // two remain. A member given twice also costs the item. In the last row only the first of five
  // survives: count 4294967295 still fits 32 bits, while 4294967296, -1, the tag "++" and the
  // one-number range [1] do not pass.
  const struct {
    std::string display;
    std::size_t items;  // 0: no transcript
  } cases[] = {
      {"3", 0},
      {"{}", 0},
      {"[]", 0},
      {"null", 0},
      {"[" + good_item + ", {\"role\": \"You\", \"kind\": {\"Text\": \"no collapsed\"}}, " + good_item + "]", 2},
      {"[{\"role\": \"You\", \"kind\": {\"Text\": \"a\"}, \"collapsed\": false, \"collapsed\": true}, " + good_item + "]", 1},
      {"[{\"role\": \"You\", \"kind\": \"Text\", \"collapsed\": false}]", 0},
      {"[{\"role\": \"You\", \"kind\": {\"Text\": \"a\", \"Tool\": {}}, \"collapsed\": false}]", 0},
      {R"([{"role": "Host", "kind": {"Tool": {"name": "a", "arg": "", "status": "Ok", "merged": true, "count": 4294967295, "collapsed": false}}, "collapsed": false},
           {"role": "Host", "kind": {"Tool": {"name": "a", "arg": "", "status": "Ok", "merged": true, "count": 4294967296, "collapsed": false}}, "collapsed": false},
           {"role": "Host", "kind": {"Tool": {"name": "a", "arg": "", "status": "Ok", "merged": true, "count": -1, "collapsed": false}}, "collapsed": false},
           {"role": "Host", "kind": {"Diff": {"path": "p", "added": 0, "removed": 0, "hunks": [{"lines": [{"tag": "++", "text": "", "changed": []}]}], "collapsed": false}}, "collapsed": false},
           {"role": "Host", "kind": {"Diff": {"path": "p", "added": 0, "removed": 0, "hunks": [{"lines": [{"tag": "+", "text": "", "changed": [[1]]}]}], "collapsed": false}}, "collapsed": false}])",
       1},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_chat_session(with_display(c.display));
    ASSERT_TRUE(std::holds_alternative<ChatSession>(parsed)) << c.display;
    const auto& display = std::get<ChatSession>(parsed).display;
    EXPECT_EQ(display ? display->size() : 0u, c.items) << c.display;
  }

  // Outside the display one defect rejects the whole text, and the parser returns a string in
  // place of a session.
  for (const std::string bad : {
           R"({"messages": []})",                              // no id
           R"({"id": "a"})",                                   // no messages
           R"({"id": "a", "id": "b", "messages": []})",        // a member twice
           R"({"id": "a", "messages": [{"role": "user"}]})",   // no content
           R"({"id": 1, "messages": []})",                     // wrong type
           R"({"id": "a", "messages": []} x)",                 // trailing text
           R"(["a"])",
       }) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_chat_session(bad))) << bad;
  }
  // Unknown members are tolerated, and an empty message list is valid as long as it is present.
  EXPECT_TRUE(std::holds_alternative<ChatSession>(parse_chat_session(R"({"id": "a", "messages": [], "x": {"y": 1}})")));
}

TEST(ChatSession, TheListingReadsJsonFilesOnlyNewestFirstWithPreviews) {
  TempDir dir;
  const fs::path chat = dir.path() / ".tolvar" / "chat";
  // Leaves "updated_at" out when `updated` is empty. The first message comes from the assistant,
  // so a correct preview has to pass over "hi" and take the user's text.
  const auto doc = [](std::string id, std::string updated, std::string first) {
    std::string text = R"({"id": ")" + id + R"(", )";
    if (!updated.empty()) text += R"("updated_at": ")" + updated + R"(", )";
    return text + R"("messages": [{"role": "assistant", "content": "hi"}, {"role": "user", "content": ")" + first +
           R"("}]})";
  };
  // The doubled backslashes reach the file as JSON escapes, so the parsed text holds a real line
  // feed and tab. The preview trims the ends and turns each run of white space into one space.
  write_file(chat / "old.json", doc("old", "2026-12-01T00:00:00Z", "  fix\\n\\tthe   login  "));
  // 49 characters are one too many: the preview keeps 48 and adds an ellipsis. The 48 in the next
  // file stay whole.
  write_file(chat / "new.json", doc("new", "2026-12-02T00:00:00Z", std::string(49, 'a')));
  write_file(chat / "a.b.json", doc("stored-id", "", std::string(48, 'b')));
  // This file and the three after it must be left out: wrong case, a temporary suffix, a name that
  // is nothing but the extension, and trailing text. They carry the latest date, so one let in by
  // mistake would head the list.
  write_file(chat / "a.JSON", doc("upper", "2026-12-03T00:00:00Z", "x"));
  write_file(chat / "a.json.tmp-4242", doc("tmp", "2026-12-03T00:00:00Z", "x"));
  write_file(chat / ".json", doc("dot", "2026-12-03T00:00:00Z", "x"));
  write_file(chat / "broken.json", doc("broken", "2026-12-03T00:00:00Z", "x") + " tail");

  const auto list = load_chat_sessions(dir.path());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (ChatSessionSummary{"new", "2026-12-02T00:00:00Z", 2, std::string(48, 'a') + "…"}));
  EXPECT_EQ(list[1], (ChatSessionSummary{"old", "2026-12-01T00:00:00Z", 2, "fix the login"}));
  // The id comes from the document, not from the file name a.b.json, and a session without a date
  // sorts last.
  EXPECT_EQ(list[2], (ChatSessionSummary{"stored-id", "", 2, std::string(48, 'b')}));
  EXPECT_TRUE(load_chat_sessions(dir.path() / "nowhere").empty());
  EXPECT_EQ(chat_preview({{"assistant", "only"}}), "");
}

TEST(ChatSession, SavedWholeAndReopenedWithRunningToolsAbortedOrRebuiltFromTheConversation) {
  TempDir dir;
  const ChatSession s = sample();
  save_chat_session(dir.path(), s);
  const fs::path path = chat_session_path(dir.path(), s.id);
  EXPECT_EQ(test_support::read_file(path), render_chat_session(s));
  // A single directory entry shows that the save leaves no temporary file beside the session.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

  const auto restored = restored_transcript(s, "divider");
  // Three display entries and the divider. The tool saved as Running comes back as Aborted, while
  // the diff is unchanged.
  ASSERT_EQ(restored.size(), 4u);
  EXPECT_EQ(std::get<ToolCall>(restored[1].kind).status, ToolStatus::Aborted);
  EXPECT_EQ(restored[2], (*s.display)[2]);
  EXPECT_EQ(restored.back(), (ChatMessage{ChatRole::System, std::string("divider"), false}));

  ChatSession bare = s;
  // Without a display the two messages are mapped by role, user to You and assistant to Host, and
  // the divider follows.
  bare.display.reset();
  const auto rebuilt = restored_transcript(bare, "d");
  ASSERT_EQ(rebuilt.size(), 3u);
  EXPECT_EQ(rebuilt[0], (ChatMessage{ChatRole::You, std::string("build a shop"), false}));
  EXPECT_EQ(rebuilt[1], (ChatMessage{ChatRole::Host, std::string("done"), false}));

  ChatSession long_chat = bare;
  long_chat.messages.assign(1005, Message{"user", "m"});
  // The limit applies to the rebuilt entries and the divider is added on top, hence the one extra.
  EXPECT_EQ(restored_transcript(long_chat, "d").size(), kMaxTranscriptItems + 1);
}

}  // namespace
}  // namespace tolvar::tui
