// Server-sent event framing and the mapping of OpenCode events.

#include <gtest/gtest.h>

#include "host/session/opencode_client.hpp"
#include "host/session/opencode_events.hpp"

namespace tolvar::host::session::opencode {
namespace {

using Json = nlohmann::json;

// One framer sees all the pieces, so a line or character cut between two pushes has to be carried
// over inside it. The last piece may be shorter, as substr stops at the end of the body. Nothing
// tells the framer that the input is over.
std::vector<std::string> frame_in_pieces(const std::string& body, std::size_t piece) {
  SseFramer framer;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < body.size(); i += piece)
    for (auto& d : framer.push(std::string_view(body).substr(i, piece))) out.push_back(d);
  return out;
}

TEST(SseFramer, SameEventsWhateverTheChunking) {
  // In order: CRLF endings with a comment and fields other than data, a value with no space after
  // the colon, two data lines in one event, a data field with no value, an extra blank line, and
  // an event that no blank line closes. The last three give no event.
  const std::string body =
      ": comment\r\nevent: message\r\nid: 3\r\ndata: {\"a\":\"\xc3\xa9\xe2\x82\xac\"}\r\n\r\n"
      "data:{\"b\":1}\n\n"
      "data: {\"c\":\ndata:  2}\n\n"
      "data\n\n"
      "\n"
      "data: unfinished";
  // Data lines are joined by a newline, and just one space after the colon is removed: "data:  2}"
  // keeps its second space, which JSON allows.
  const std::vector<std::string> expected = {"{\"a\":\"\xc3\xa9\xe2\x82\xac\"}", "{\"b\":1}", "{\"c\":\n 2}"};
  // Pieces of one byte cut through the two-byte and three-byte characters and between CR and LF;
  // 1000 takes the whole body in one push.
  for (std::size_t piece : {1u, 2u, 3u, 7u, 1000u}) EXPECT_EQ(frame_in_pieces(body, piece), expected) << piece;
  EXPECT_EQ(Json::parse(expected[2]), (Json{{"c", 2}}));
}

TEST(SseFramer, DropsAnEventOverTheCapAndFramesOn) {
  // The second data line belongs to the event already over the cap. It must go with it, not come
  // out as an event of its own.
  const std::string big = "data: " + std::string(500, 'x') + "\n" + "data: more\n\n";
  const std::string body = "data: {\"a\":1}\n\n" + big + "data: {\"b\":2}\r\n\r\n" + "data: " + std::string(5000, 'y');
  for (std::size_t piece : {1u, 13u, 4096u, 100000u}) {
    SseFramer framer(100);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < body.size(); i += piece)
      for (auto& d : framer.push(std::string_view(body).substr(i, piece))) out.push_back(d);
    EXPECT_EQ(out, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"})) << piece;
    // The open line counts as dropped once it passes the cap, without waiting for a newline that
    // may never come.
    EXPECT_EQ(framer.dropped_events(), 2u) << piece;  // the big one, and the open one at the end
    // With pieces of 100000 the whole body arrives in one push, so the peak measures what the
    // framer holds, not what it is handed.
    EXPECT_LE(framer.peak_bytes(), 100u) << piece;
  }
}

// The cap counts the open line as it arrives ("data: " included) on top of
// the data already held: here 31 bytes held plus a 36-byte line.
TEST(SseFramer, EventsUpToTheCapPass) {
  // The first line leaves 30 bytes of data and its joining newline, 31 held. The second is 6 + 30
  // = 36 bytes, so the peak is 67: a cap of 67 just passes and 66 is one short.
  const std::string data(30, 'd');
  const std::string body = "data: " + data + "\ndata: " + data + "\n\n";
  SseFramer fits(67);
  EXPECT_EQ(fits.push(body), std::vector<std::string>{data + "\n" + data});
  EXPECT_EQ(fits.dropped_events(), 0u);
  SseFramer over(66);
  EXPECT_TRUE(over.push(body).empty());
  EXPECT_EQ(over.dropped_events(), 1u);
}

// The default id is the session the builders below put in their events. The caller owns the state,
// because what an event yields depends on the events mapped before it.
std::vector<SessionEvent> map(const std::string& json, EventMapState& state, const std::string& id = "s") {
  return map_opencode_event(json, id, state);
}

// A part update carries the whole text so far, not an increment. It names no message here, so no
// user message can claim it.
std::string text_part(const std::string& text, const std::string& id = "p") {
  return Json{{"type", "message.part.updated"},
              {"properties", {{"part", {{"id", id}, {"sessionID", "s"}, {"type", "text"}, {"text", text}}}}}}
      .dump();
}

TEST(OpenCodeEvents, TextPartsDeliverOnlyWhatIsNew) {
  // The state counts the bytes delivered for each part. After "Hel" the count is 3, so "Hello"
  // yields "lo"; the same text again yields nothing. "Hi" is shorter than the 5 bytes counted, so
  // it is taken as new text and delivered whole.
  EventMapState state;
  EXPECT_EQ(map(text_part("Hel"), state), (std::vector<SessionEvent>{event::Text{"Hel"}}));
  EXPECT_EQ(map(text_part("Hello"), state), (std::vector<SessionEvent>{event::Text{"lo"}}));
  EXPECT_TRUE(map(text_part("Hello"), state).empty());
  EXPECT_EQ(map(text_part("Hi"), state), (std::vector<SessionEvent>{event::Text{"Hi"}}));
  // A count that falls inside a character delivers the text whole.
  state.text_seen["p"] = 1;
  EXPECT_EQ(map(text_part("\xc3\xa9x"), state), (std::vector<SessionEvent>{event::Text{"\xc3\xa9x"}}));
}

// Returned as Json rather than text, so that a test can change one property before dumping it.
Json part_delta(const std::string& delta, const std::string& part = "p", const std::string& message = "m2",
               const std::string& session = "s") {
  return Json{{"type", "message.part.delta"},
              {"properties",
               {{"sessionID", session}, {"messageID", message}, {"partID", part}, {"field", "text"}, {"delta", delta}}}};
}

// What the server sends while the base answers: the part announced empty, its
// text as deltas, then the whole part once more.
TEST(OpenCodeEvents, StreamedDeltasAreTheAnswerOnce) {
  EventMapState state;
  // The empty announcement yields nothing but marks "p" as a text part, which lets the deltas
  // after it through.
  EXPECT_TRUE(map(text_part(""), state).empty());
  EXPECT_EQ(map(part_delta("stub ").dump(), state), (std::vector<SessionEvent>{event::Text{"stub "}}));
  EXPECT_EQ(map(part_delta("answer").dump(), state), (std::vector<SessionEvent>{event::Text{"answer"}}));
  // Deltas advance the same count as part updates: 5 + 6 = 11 bytes, the length of "stub answer".
  // Without that the closing update would repeat the answer.
  EXPECT_TRUE(map(text_part("stub answer"), state).empty());
  EXPECT_EQ(map(text_part("stub answer!"), state), (std::vector<SessionEvent>{event::Text{"!"}}));
  // Another session's deltas, a part never announced as text (reasoning), and
  // other fields give nothing.
  EXPECT_TRUE(map(part_delta("x", "p", "m2", "other").dump(), state).empty());
  EXPECT_TRUE(map(part_delta("thinking", "r").dump(), state).empty());
  // Session and part are both ones that pass, so the field name alone is what rejects this delta.
  Json field = part_delta("y");
  field["properties"]["field"] = "title";
  EXPECT_TRUE(map(field.dump(), state).empty());
}

TEST(OpenCodeEvents, UserMessagePartsAreNotTheAnswer) {
  EventMapState state;
  // This records m1 as the user's message, so it has to be mapped before the parts of m1 for them
  // to be held back.
  EXPECT_TRUE(map(R"({"type":"message.updated","properties":{"info":{"id":"m1","sessionID":"s","role":"user"}}})", state)
                  .empty());
  EXPECT_TRUE(map(R"({"type":"message.part.updated","properties":{"part":{"id":"p","messageID":"m1","sessionID":"s","type":"text","text":"my prompt"}}})",
                  state)
                  .empty());
  // No role was ever given for m2, and its text is still delivered: a part is held back only when
  // its message is known to be the user's.
  EXPECT_EQ(map(R"({"type":"message.part.updated","properties":{"part":{"id":"q","messageID":"m2","sessionID":"s","type":"text","text":"answer"}}})",
                state),
            (std::vector<SessionEvent>{event::Text{"answer"}}));
  EXPECT_TRUE(map(part_delta("more prompt", "p", "m1").dump(), state).empty());
}

// All calls share the part id "t", so in one state they are updates of the same call. A null input
// leaves the key out, which the mapping treats differently from an empty object.
Json tool(const std::string& status, const Json& input, const std::string& extra_key = "", const Json& extra = {}) {
  Json state = {{"status", status}};
  if (!input.is_null()) state["input"] = input;
  if (!extra_key.empty()) state[extra_key] = extra;
  return Json{{"type", "message.part.updated"},
              {"properties", {{"part", {{"id", "t"}, {"sessionID", "s"}, {"type", "tool"}, {"tool", "read"}, {"state", state}}}}}};
}

TEST(OpenCodeEvents, ToolParts) {
  EventMapState state;
  // When both spellings are present the snake_case value stays and the camelCase one is dropped;
  // oldString has no rival and is simply renamed.
  const Json input = {{"filePath", "a"}, {"file_path", "keep"}, {"oldString", "o"}};
  const Json renamed = {{"file_path", "keep"}, {"old_string", "o"}};
  EXPECT_EQ(map(tool("running", input).dump(), state), (std::vector<SessionEvent>{event::ToolUse{"Read", renamed}}));
  // Updates of a running call as its output streams are the same call.
  EXPECT_TRUE(map(tool("running", input, "metadata", {{"output", "partial"}}).dump(), state).empty());
  EXPECT_TRUE(map(tool("running", input, "metadata", {{"output", "partial, more"}}).dump(), state).empty());
  // The call was already reported while running, so finishing it adds only the result, with the
  // title as its text.
  EXPECT_EQ(map(tool("completed", input, "title", "Read a").dump(), state),
            (std::vector<SessionEvent>{event::ToolResult{"Read a", true}}));
  // With a new state the call is first seen when it is complete, so the use is reported just ahead
  // of the result. There is no title, and the 300 bytes of output are cut to 200.
  EventMapState fresh;
  EXPECT_EQ(map(tool("completed", Json::object(), "output", std::string(300, 'o')).dump(), fresh),
            (std::vector<SessionEvent>{event::ToolUse{"Read", Json::object()}, event::ToolResult{std::string(200, 'o'), true}}));
  EventMapState no_input;
  // A call that fails without an input is not reported as a use, and a fixed text stands in for
  // the missing error message.
  EXPECT_EQ(map(tool("error", nullptr).dump(), no_input),
            (std::vector<SessionEvent>{event::ToolResult{"tool error", false}}));
  Json odd = tool("running", nullptr);
  odd["properties"]["part"]["tool"] = "\xc3\x9f" "ql";  // ß upper-cases to "SS"
  // A running call is reported even with no input, as null. The error above did not mark "t" as
  // reported, so the use still comes out; only the first character of the name changes.
  EXPECT_EQ(map(odd.dump(), no_input), (std::vector<SessionEvent>{event::ToolUse{"SSql", nullptr}}));
}

TEST(OpenCodeEvents, StatusErrorsAndModels) {
  EventMapState state;
  EXPECT_TRUE(map(R"({"type":"session.status","properties":{"sessionID":"x","status":{"type":"idle"}}})", state).empty());
  EXPECT_TRUE(map(R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"busy"}}})", state).empty());
  // OpenCode trying its provider again is its notice; another session's is not ours.
  EXPECT_EQ(map(R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"retry","attempt":2,"message":"Cannot connect to API","next":1}}})",
                state),
            (std::vector<SessionEvent>{event::Notice{"retry 2: Cannot connect to API"}}));
  EXPECT_TRUE(map(R"({"type":"session.status","properties":{"sessionID":"x","status":{"type":"retry","attempt":1,"message":"m"}}})",
                  state)
                  .empty());
  // An error that names no session is taken as this one's and fails the turn. The text comes from
  // data.message, not from the name.
  EXPECT_EQ(map(R"({"type":"session.error","properties":{"error":{"data":{"message":"rate limited"},"name":"E"}}})", state),
            (std::vector<SessionEvent>{event::TurnDone{TurnOutcome::failed("rate limited"), std::nullopt}}));
  // The session matches but there is no error object, so a fixed text is used.
  EXPECT_EQ(map(R"({"type":"session.error","properties":{"sessionID":"s"}})", state),
            (std::vector<SessionEvent>{event::TurnDone{TurnOutcome::failed("opencode session error"), std::nullopt}}));
  EXPECT_TRUE(map(R"({"type":"session.error","properties":{"sessionID":"x"}})", state).empty());
  // The model id already starts with the provider, which is therefore not put in front again; the
  // variant is appended as a last segment.
  const char* updated =
      R"({"type":"session.updated","properties":{"sessionID":"s","model":{"providerID":"openai","modelID":"openai/gpt-5","variant":"high"}}})";
  EXPECT_EQ(map(updated, state), (std::vector<SessionEvent>{event::Model{"openai/gpt-5/high"}}));
  // The state remembers the model last reported, so a session update that does not change it stays
  // silent.
  EXPECT_TRUE(map(updated, state).empty());
}

TEST(OpenCodeClient, UrlsEncodingAndAuthorization) {
  EXPECT_EQ(extract_listen_url("opencode server listening on http://127.0.0.1:4096"), "http://127.0.0.1:4096");
  // Closing punctuation around the address is not part of it.
  EXPECT_EQ(extract_listen_url("listening (http://127.0.0.1:4096)."), "http://127.0.0.1:4096");
  // An https address is passed over, and the search goes on to the first http one.
  EXPECT_EQ(extract_listen_url("https://a.example then http://127.0.0.1:1"), "http://127.0.0.1:1");
  // The scheme alone, with no host after it, counts as no address.
  EXPECT_EQ(extract_listen_url("http://"), std::nullopt);
  EXPECT_EQ(extract_listen_url("http://x"), "http://x");
  // Slashes stay as they are, so a path keeps its segments, while the colon, backslash and space
  // are escaped.
  EXPECT_EQ(percent_encode("C:\\My Dir/a-b.c_d~e"), "C%3A%5CMy%20Dir/a-b.c_d~e");
  const std::string password = make_server_password();
  EXPECT_EQ(password.size(), 32u);
  EXPECT_NE(password, make_server_password());
  OpenCodeClient client("http://x", password, "/w");
  // The password differs from call to call, so the header's value is checked by its length alone.
  EXPECT_EQ(client.headers()[0].second.size(), 6u + 56u);
}

}  // namespace
}  // namespace tolvar::host::session::opencode
