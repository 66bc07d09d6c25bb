/*
 * Runs the remote embeddings client against an HTTP server on the loopback interface and checks
 * both what goes over the wire and what the caller gets back. A typical test queues replies on the
 * server, makes one call, then compares the result, the received requests, the recorded waits and
 * the log lines. The client finds the server through OPENAI_EMBED_BASE, which the fixture sets
 * before the test body runs. Failures come back as an empty optional, so the log and the request
 * count are what tell their causes apart. The last two tests time the real back-off function
 * without a server.
 */
#include "knowledge/embed/remote_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "knowledge/embed/remote_request.hpp"
#include "knowledge/embed_settings.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_http.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::knowledge::embed {
namespace {

using tolvar::test_support::LoopbackHttp;
using tolvar::test_support::ScopedEnv;
using Vectors = std::vector<std::vector<float>>;
using namespace std::chrono_literals;

// TearDown searches the log for this exact text, so it must stay a string that ordinary log output
// could not contain by chance.
constexpr const char* kKey = "sk-test-9f8e7d6c5b4a";

// A reply body: one item per (index, vector), in the order given.
std::string reply_items(const std::vector<std::pair<int, std::vector<float>>>& items) {
  // Starting from an explicit array makes an empty `items` give `{"data":[]}`, which is a valid
  // reply, rather than a null.
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  for (const auto& [index, vector] : items) data.push_back({{"embedding", vector}, {"index", index}});
  return nlohmann::ordered_json{{"data", data}}.dump();
}

// `count` items with indices from 0, item i holding the single value `first + i`.
std::string reply_counting(int count, int first) {
  // Indices restart at 0 in each reply while the values go on: (50, 200) gives indices 0 to 49
  // holding 200 to 249. A value therefore tells the place in the whole batch.
  std::vector<std::pair<int, std::vector<float>>> items;
  for (int i = 0; i < count; ++i) items.push_back({i, {static_cast<float>(first + i)}});
  return reply_items(items);
}

// Dumping through the JSON library adds the quotes and escapes, so a model name with special
// characters still fits into an expected body.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// Member order matters: `server_` has to exist before `base_`, whose initialiser asks it for its
// URL.
class RemoteEmbeddings : public ::testing::Test {
 protected:
  // Runs after each fixture test, even one that ended in a fatal failure, so a key leaked on an
  // error path is caught in tests that never mention it.
  void TearDown() override {
    // The key goes into the Authorization header and nowhere else.
    for (const std::string& line : log_.lines()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  }

  // A call whose waits are recorded instead of slept.
  RemoteCall call() {
    // The callback returns at once and ignores the stop token. It captures the fixture, so a call
    // made on another thread must end before the test does.
    RemoteCall c;
    c.wait = [this](std::uint32_t attempt, std::stop_token) { waits_.push_back(attempt); };
    return c;
  }

  // The messages of the warning records logged since the test began.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const std::string& line : log_.lines()) {
      // The level with its two spaces is six characters long, hence the `+ 6` to reach the
      // message. Records of other levels are skipped.
      const auto at = line.find(" WARN ");
      if (at != std::string::npos) out.push_back(line.substr(at + 6));
    }
    return out;
  }

  LoopbackHttp server_;
  ScopedEnv base_{"OPENAI_EMBED_BASE", server_.base_url().c_str()};
  // Loopback requests must not be sent to a proxy of the machine running the tests.
  ScopedEnv no_proxy_{"no_proxy", "*"};
  // Attempt numbers in the order the client asked to wait. Nothing clears them between calls, so a
  // test making several calls sees the waits of all of them.
  std::vector<std::uint32_t> waits_;
  test_support::LogCapture log_;
};

TEST_F(RemoteEmbeddings, RetriesTooManyRequestsThenReturnsTheVector) {
  server_.reply(429, "{}");
  server_.reply(429, "{}");
  // Both numbers are exact in binary, so they survive the trip through JSON text and can be
  // compared with plain equality.
  server_.reply(200, reply_items({{0, {0.5f, -1.25f}}}));

  const auto vector = embed_remote_query("find \"this\"", kKey, call());

  ASSERT_TRUE(vector.has_value());
  EXPECT_EQ(*vector, (std::vector<float>{0.5f, -1.25f}));
  // Attempts count from 1, and there is no wait after the attempt that succeeds.
  EXPECT_EQ(waits_, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "embeddings API returned 429 Too Many Requests (attempt 1); retrying with backoff",
                            "embeddings API returned 429 Too Many Requests (attempt 2); retrying with backoff"}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/embeddings");
    EXPECT_EQ(request.header("Authorization"), std::optional<std::string>(std::string("Bearer ") + kKey));
    EXPECT_EQ(request.header("Content-Type"), std::optional<std::string>("application/json"));
    // Compared as text, so the key order, the escaped quotes and the lack of spaces are checked
    // too. A query is sent as a plain string, while a batch is sent as an array.
    EXPECT_EQ(request.body, "{\"input\":\"find \\\"this\\\"\",\"model\":" + quoted(embed_model_name()) + "}");
  }
  // The one process-wide client keeps the connection open between attempts.
  EXPECT_EQ(requests[2].connection, requests[0].connection);
}

TEST_F(RemoteEmbeddings, OtherFailedStatusesAreNotRetried) {
  const std::vector<std::pair<int, std::string>> cases = {
      {401, "401 Unauthorized"}, {400, "400 Bad Request"}, {403, "403 Forbidden"}, {404, "404 Not Found"}};
  // The server keeps the requests of earlier cases, so the count must rise by exactly one per
  // case. A retry would raise it by two.
  std::size_t sent = 0;
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(text);
    // A new capture for each case, so the single expected line belongs to this status alone.
    test_support::LogCapture log;
    server_.reply(status, "{\"error\":\"nope\"}");
    EXPECT_FALSE(embed_remote_query("q", kKey, call()).has_value());
    EXPECT_EQ(server_.requests().size(), ++sent);
    EXPECT_TRUE(waits_.empty());
    EXPECT_EQ(log.lines().size(), 1u);
    // Stops here on an empty log, since back() on an empty vector is undefined.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find(" WARN embeddings API returned " + text + " (fail-open → BM25)"),
              std::string::npos);
  }
}

TEST_F(RemoteEmbeddings, ServerErrorThreeTimesGivesUp) {
  for (int i = 0; i < 3; ++i) server_.reply(503, "busy");
  EXPECT_FALSE(embed_remote_batch({"a", "b"}, kKey, call()).has_value());
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(waits_, (std::vector<std::uint32_t>{1, 2}));
  // The third failure is final: it causes no wait, and its message names the fallback instead of
  // an attempt number.
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "embeddings API returned 503 Service Unavailable (attempt 1); retrying with backoff",
                            "embeddings API returned 503 Service Unavailable (attempt 2); retrying with backoff",
                            "embeddings API returned 503 Service Unavailable (fail-open → BM25)"}));
}

TEST_F(RemoteEmbeddings, UnreachableServiceIsTriedThreeTimes) {
  const std::string base = "http://127.0.0.1:" + std::to_string(LoopbackHttp::closed_port());
  // Replaces the fixture's address for this test. It works because the client looks at the
  // variable for each call and does not keep the first value.
  ScopedEnv unreachable("OPENAI_EMBED_BASE", base.c_str());
  EXPECT_FALSE(embed_remote_query("q", kKey, call()).has_value());
  EXPECT_EQ(waits_, (std::vector<std::uint32_t>{1, 2}));
  const auto logged = warnings();
  ASSERT_EQ(logged.size(), 3u);
  for (int attempt : {1, 2}) {
    const std::string& line = logged[static_cast<std::size_t>(attempt - 1)];
    // The error text in the middle is not fixed here, so just the start and the end are compared.
    // The length check then proves that something stands between them.
    const std::string head = "embeddings request error (attempt " + std::to_string(attempt) + "): ";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_GT(line.size(), head.size() + std::string("; retrying").size()) << "the error's text is missing";
    EXPECT_TRUE(line.ends_with("; retrying")) << line;
  }
  const std::string last_head = "embeddings request failed after 3 attempts (fail-open → BM25): ";
  EXPECT_EQ(logged[2].rfind(last_head, 0), 0u) << logged[2];
  EXPECT_GT(logged[2].size(), last_head.size());
}

TEST_F(RemoteEmbeddings, MalformedReplyIsAParseFailureWithoutRetry) {
  // Besides broken syntax, the bodies lack a required key, put a null or a string among the
  // numbers, give an index that is no non-negative integer, or repeat a key. A plain nlohmann
  // parse accepts repeated keys, so those two rows need a check of their own in the client.
  const std::vector<std::string> bodies = {
      "not json",
      "{\"object\":\"list\"}",
      "{\"data\":[{\"embedding\":[1.0]}]}",
      "{\"data\":[{\"index\":0}]}",
      "{\"data\":[{\"embedding\":[1.0,null],\"index\":0}]}",
      "{\"data\":[{\"embedding\":[\"1.0\"],\"index\":0}]}",
      "{\"data\":[{\"embedding\":[1.0],\"index\":-1}]}",
      "{\"data\":[{\"embedding\":[1.0],\"index\":1.5}]}",
      "{\"data\":[{\"embedding\":[1.0],\"index\":0,\"index\":1}]}",
      "{\"data\":[],\"data\":[]}",
      "{\"data\":[]} trailing",
      "{\"data\":[{\"embedding\":[1.0],\"index\":0}]",
  };
  std::size_t sent = 0;
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    test_support::LogCapture log;
    server_.reply(200, body);
    EXPECT_FALSE(embed_remote_query("q", kKey, call()).has_value());
    EXPECT_EQ(server_.requests().size(), ++sent);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(" WARN embeddings response parse failed (fail-open → BM25): "), std::string::npos)
        << log.lines()[0];
  }
  // One check after the loop is enough, because the waits of all cases would have piled up here.
  EXPECT_TRUE(waits_.empty());
}

TEST_F(RemoteEmbeddings, VectorsComeInIndexOrderAndUnknownKeysAreIgnored) {
  // The items arrive as 2, 0, 1, and each value equals its index, so the sorted result must read
  // 0, 1, 2.
  server_.reply(200,
                "{\"object\":\"list\",\"data\":["
                "{\"object\":\"embedding\",\"embedding\":[2.0],\"index\":2},"
                "{\"embedding\":[0.0],\"index\":0,\"extra\":{\"nested\":[1,2]}},"
                "{\"index\":1,\"embedding\":[1.0]}],"
                "\"model\":\"m\",\"usage\":{\"prompt_tokens\":3,\"total_tokens\":3}}");
  const auto vectors = embed_remote_batch({"a", "b", "c"}, kKey, call());
  ASSERT_TRUE(vectors.has_value());
  EXPECT_EQ(*vectors, (Vectors{{0.0f}, {1.0f}, {2.0f}}));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].body, "{\"input\":[\"a\",\"b\",\"c\"],\"model\":" + quoted(embed_model_name()) + "}");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(RemoteEmbeddings, EqualIndicesKeepTheirReplyOrder) {
  // The sort has to be stable: index 0 brings 20 first, the two items of index 1 stay as 10 then
  // 30, and index 7 brings 40 last. Neither the gap before 7 nor four vectors for one input is
  // refused at this level.
  server_.reply(200, reply_items({{1, {10.0f}}, {0, {20.0f}}, {1, {30.0f}}, {7, {40.0f}}}));
  const nlohmann::ordered_json body = {{"input", "x"}, {"model", "m"}};
  const auto vectors = request_embeddings(server_.base_url() + "/v1/embeddings", kKey, body, call());
  ASSERT_TRUE(vectors.has_value());
  EXPECT_EQ(*vectors, (Vectors{{20.0f}, {10.0f}, {30.0f}, {40.0f}}));
}

TEST_F(RemoteEmbeddings, QueryNeedsExactlyOneVector) {
  // Both replies are well formed, so the wrong count is neither retried nor logged. The caller
  // just gets no vector.
  for (const std::string& body : {reply_items({{0, {1.0f}}, {1, {2.0f}}}), reply_items({})}) {
    SCOPED_TRACE(body);
    server_.reply(200, body);
    EXPECT_FALSE(embed_remote_query("q", kKey, call()).has_value());
  }
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_TRUE(log_.lines().empty());
}

std::vector<std::string> numbered_texts(int count) {
  std::vector<std::string> texts;
  // Each text is different, so a slice that is repeated, skipped or out of order shows up in the
  // comparison.
  for (int i = 0; i < count; ++i) texts.push_back("passage number " + std::to_string(i));
  return texts;
}

TEST_F(RemoteEmbeddings, BatchGoesInSlicesOfAHundred) {
  const auto texts = numbered_texts(250);
  server_.reply(200, reply_counting(100, 0));
  server_.reply(200, reply_counting(100, 100));
  server_.reply(200, reply_counting(50, 200));

  const auto vectors = embed_remote_batch(texts, kKey, call());

  ASSERT_TRUE(vectors.has_value());
  ASSERT_EQ(vectors->size(), 250u);
  // Holds only if the slices are joined in request order: element 150 is index 50 of the second
  // reply.
  for (std::size_t i = 0; i < vectors->size(); ++i) EXPECT_EQ((*vectors)[i], std::vector<float>{static_cast<float>(i)});
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Runs on across the three requests, so together they must carry each text once and in order.
  std::size_t next = 0;
  for (std::size_t r = 0; r < 3; ++r) {
    const auto body = nlohmann::ordered_json::parse(requests[r].body);
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body["model"], embed_model_name());
    const auto& input = body["input"];
    EXPECT_EQ(input.size(), r < 2 ? 100u : 50u);
    for (const auto& text : input) EXPECT_EQ(text, texts[next++]);
  }
  EXPECT_EQ(next, 250u);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(RemoteEmbeddings, LargeBodyGoesWithoutExpectHeader) {
  // Over a megabyte, where libcurl would otherwise ask for "100 Continue" first.
  const std::vector<std::string> texts(100, std::string(12000, 'x'));
  server_.reply(200, reply_counting(100, 0));
  ASSERT_TRUE(embed_remote_batch(texts, kKey, call()).has_value());
  ASSERT_EQ(server_.requests().size(), 1u);
  // With that header libcurl by default waits up to a second for the interim answer before it
  // sends the body.
  EXPECT_FALSE(server_.requests()[0].header("Expect").has_value());
  EXPECT_GT(server_.requests()[0].body.size(), 1200000u);
}

TEST_F(RemoteEmbeddings, FailedSliceStopsTheBatch) {
  server_.reply(200, reply_counting(100, 0));
  server_.reply(400, "{}");
  // Queued but never fetched: the count of two requests shows that the third slice was not sent.
  // The hundred vectors of the first slice are dropped as well.
  server_.reply(200, reply_counting(50, 200));
  EXPECT_FALSE(embed_remote_batch(numbered_texts(250), kKey, call()).has_value());
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(warnings(), (std::vector<std::string>{"embeddings API returned 400 Bad Request (fail-open → BM25)"}));
}

TEST_F(RemoteEmbeddings, OnlyTheTotalCountIsChecked) {
  // 100 + 99 + 50 = 249, so the short second slice comes to light when the total is compared after
  // the last reply.
  server_.reply(200, reply_counting(100, 0));
  server_.reply(200, reply_counting(99, 100));
  server_.reply(200, reply_counting(50, 199));
  EXPECT_FALSE(embed_remote_batch(numbered_texts(250), kKey, call()).has_value());
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"embeddings count mismatch: got 249 expected 250 — discarding batch"}));

  // One too few in a slice and one too many in a later one pass.
  server_.reply(200, reply_counting(100, 0));
  server_.reply(200, reply_counting(99, 100));
  server_.reply(200, reply_counting(51, 199));
  const auto vectors = embed_remote_batch(numbered_texts(250), kKey, call());
  ASSERT_TRUE(vectors.has_value());
  EXPECT_EQ(vectors->size(), 250u);
}

TEST_F(RemoteEmbeddings, EmptyBatchSendsNothing) {
  const auto vectors = embed_remote_batch({}, kKey, call());
  // An empty batch is a success with no vectors, which a caller can tell apart from the empty
  // optional of a failure.
  ASSERT_TRUE(vectors.has_value());
  EXPECT_TRUE(vectors->empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(RemoteEmbeddings, BaseEndingInSlashKeepsTheDoubleSlash) {
  // The path is appended with its own slash and the base is not tidied, so the target starts with
  // two.
  const std::string base = server_.base_url() + "/";
  ScopedEnv slash("OPENAI_EMBED_BASE", base.c_str());
  server_.reply(200, reply_items({{0, {1.0f}}}));
  ASSERT_TRUE(embed_remote_query("q", kKey, call()).has_value());
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "//v1/embeddings");
}

TEST_F(RemoteEmbeddings, KeyWithControlCharacterNeverReachesTheServer) {
  const std::string key = std::string(kKey) + "\r\nX-Injected: 1";
  // Queued so that a request slipping through would succeed and make the next check fail.
  server_.reply(200, reply_items({{0, {1.0f}}}));
  EXPECT_FALSE(embed_remote_query("q", key, call()).has_value());
  EXPECT_TRUE(server_.requests().empty());
  // The refusal is handled like a transport error, so it takes the same two waits although nothing
  // is sent.
  EXPECT_EQ(waits_, (std::vector<std::uint32_t>{1, 2}));
  const auto logged = warnings();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2].rfind("embeddings request failed after 3 attempts (fail-open → BM25): ", 0), 0u) << logged[2];
  // TearDown looks for the plain key alone, so the text after the line break needs its own search.
  for (const auto& line : log_.lines()) EXPECT_EQ(line.find("X-Injected"), std::string::npos) << line;
}

TEST_F(RemoteEmbeddings, StopEndsTheBackOffWait) {
  // Enough replies for all three attempts, so a single request at the end proves that the stop
  // ended the call.
  for (int i = 0; i < 3; ++i) server_.reply(503, "busy");
  std::stop_source stop;
  RemoteCall stoppable;
  stoppable.stop = stop.get_token();
  // The longest wait there is, cut short only by the stop.
  stoppable.wait = [](std::uint32_t, std::stop_token token) { retry_backoff(50, token); };
  // The lambda borrows `stoppable`. That holds because the future is declared later and its
  // destructor waits for the task.
  auto result = std::async(std::launch::async, [&] { return embed_remote_query("q", kKey, stoppable); });
  // The stop must come after the first request has arrived, or the call could end without sending
  // one.
  ASSERT_TRUE(server_.wait_for_requests(1, test_support::kEventWait));
  stop.request_stop();
  ASSERT_EQ(result.wait_for(3s), std::future_status::ready) << "the back-off wait ignored the stop";
  EXPECT_FALSE(result.get().has_value());
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(RemoteEmbeddings, StopEndsARequestInFlight) {
  // No reply is queued, so the client is still inside the transfer when the stop comes.
  server_.hold();
  std::stop_source stop;
  RemoteCall stoppable = call();
  stoppable.stop = stop.get_token();
  auto result = std::async(std::launch::async, [&] { return embed_remote_query("q", kKey, stoppable); });
  ASSERT_TRUE(server_.wait_for_requests(1, test_support::kEventWait));
  stop.request_stop();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "the request in flight ignored the stop";
  EXPECT_FALSE(result.get().has_value());
  EXPECT_EQ(server_.requests().size(), 1u);
  // A stop counts as neither a retry nor a failure, so it leaves no wait and no warning.
  EXPECT_TRUE(waits_.empty());
  EXPECT_TRUE(warnings().empty());
}

TEST(RetryBackoff, AttemptZeroWaitsLikeTheFirst) {
  const auto start = std::chrono::steady_clock::now();
  // A default-constructed stop token can never be stopped, so the full wait takes place.
  retry_backoff(0, {});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 450ms);
  EXPECT_LT(waited, 3s);
}

TEST(RetryBackoff, ReturnsAtOnceWhenAlreadyStopped) {
  std::stop_source stop;
  stop.request_stop();
  const auto start = std::chrono::steady_clock::now();
  // A late attempt number asks for a long wait, so a quick return can only come from the stop.
  retry_backoff(10, stop.get_token());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace tolvar::knowledge::embed
