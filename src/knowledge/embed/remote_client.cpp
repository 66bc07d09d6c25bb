/*
 * Gets embedding vectors from an HTTP service through libcurl. The query and batch entry points
 * build a JSON body and pass it to request_embeddings, which makes up to three attempts through
 * send_once and decides from the Outcome whether to retry, give up or parse. Service failures are
 * logged and become an empty result, so the caller can rank without vectors; a stop ends the call
 * without a log record. Requests share one Client, created on first use, which holds the
 * connection cache and its locks.
 */
#include "knowledge/embed/remote_client.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/codec.hpp"
#include "core/log.hpp"
#include "knowledge/embed/remote_request.hpp"
#include "knowledge/embed_settings.hpp"
#include "platform/curl_library.hpp"
#include "platform/http_status.hpp"

namespace tolvar::knowledge::embed {
namespace {

using Vectors = std::vector<std::vector<float>>;

constexpr std::string_view kTarget = "tolvar_knowledge::vector";
constexpr std::string_view kEndpointPath = "/v1/embeddings";
// Counts the first try, so there are at most two retries.
constexpr std::uint32_t kMaxAttempts = 3;
// Longer batches are split: each group of up to 100 texts is a request of its own with its own
// attempts.
constexpr std::size_t kTextsPerRequest = 100;
// From the start of connecting until the reply body has been read.
constexpr long kRequestTimeoutSeconds = 60;
constexpr long kMaxIdleConnections = 4;

// --- the reply ------------------------------------------------------------------

struct EmbedItem {
  std::vector<float> embedding;
  // Position of the text within its request, not within the whole batch.
  std::uint32_t index = 0;
  static constexpr std::string_view json_name = "EmbedItem";
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("embedding", &EmbedItem::embedding, json::kRequired),
                           json::field("index", &EmbedItem::index, json::kRequired));
  }
};

// Only the fields used here are declared; both they and `data` are required, so a reply lacking
// one raises a JsonError, which request_embeddings turns into none.
struct EmbedResponse {
  std::vector<EmbedItem> data;
  static constexpr std::string_view json_name = "EmbedResponse";
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("data", &EmbedResponse::data, json::kRequired));
  }
};

// Callers match vectors to texts by position, so the order of the reply must not matter: items
// with index 2, 0, 1 come out as 0, 1, 2. Equal indices keep their order in the reply.
Vectors vectors_in_index_order(EmbedResponse response) {
  std::stable_sort(response.data.begin(), response.data.end(),
                   [](const EmbedItem& a, const EmbedItem& b) { return a.index < b.index; });
  Vectors out;
  out.reserve(response.data.size());
  for (EmbedItem& item : response.data) out.push_back(std::move(item.embedding));
  return out;
}

// --- the process-wide client ----------------------------------------------------

// libcurl and the connection cache that every request of the process shares,
// so idle connections to the service are reused across calls and threads.
class Client {
 public:
  Client() : curl_(platform::curl_library()) {
    share_ = curl_.share_init();
    if (share_ == nullptr) return;
    // The lock callbacks and their user pointer are set before connections are shared, since
    // several threads use the cache at once. The chain ends at the first option refused.
    const bool ok = curl_.share_setopt(share_, CURLSHOPT_LOCKFUNC, &Client::lock) == CURLSHE_OK &&
                    curl_.share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Client::unlock) == CURLSHE_OK &&
                    curl_.share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                    curl_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
    if (!ok) {
      // Without the shared cache every request still works, with libcurl's defaults.
      curl_.share_cleanup(share_);
      // Null is what share() hands out and what send_once tests before attaching the cache to a
      // request.
      share_ = nullptr;
    }
  }
  ~Client() {
    // libcurl may call the lock callbacks during this clean-up; the mutexes still exist then, as
    // members are destroyed after the destructor body.
    if (share_ != nullptr) curl_.share_cleanup(share_);
  }
  // libcurl holds the address of this object as callback data, so the object must stay where it
  // was built.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const platform::CurlLibrary& curl() const { return curl_; }
  CURLSH* share() const { return share_; }

 private:
  // libcurl is a C library and takes plain functions, hence static members that get the object
  // through `self`. Each kind of shared data has its own mutex.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Client*>(self)->locks_[slot(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Client*>(self)->locks_[slot(data)].unlock(); }
  // Keeps the index inside the array for a value this header does not know. lock and unlock both
  // come through here, so they pick the same mutex.
  static std::size_t slot(curl_lock_data data) {
    const auto n = static_cast<std::size_t>(data);
    return n < CURL_LOCK_DATA_LAST ? n : 0;
  }

  const platform::CurlLibrary& curl_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// Created by the first request of the process; concurrent first callers wait
// for that one creation. Throws tolvar::Error when libcurl cannot be loaded
// (and tries again on the next request).
const Client& client() {
  static const Client instance;
  return instance;
}

// --- one attempt ----------------------------------------------------------------

struct Outcome {
  enum class Kind {
    NoReply,      // nothing came back: connect, send or time-out before the head
    Status,       // a reply head with a status outside 200 to 299
    BodyFailed,   // a 2xx head, then the body could not be read
    Reply,        // a 2xx reply read whole
    Stopped,      // the caller's stop token ended it
  } kind = Kind::NoReply;
  // Stays 0 when no reply head arrived; send_once uses that to tell NoReply from BodyFailed.
  long status = 0;
  // Set for NoReply and BodyFailed, where libcurl or the set-up gives a reason; a Status outcome
  // is described by its number.
  std::string error;
  std::string body;
};

// A header value must not hold control characters: they would split or end
// the header on the wire. libcurl sends them as given, so they are refused here.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters. Tab is the one control character let through.
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

// What the two libcurl callbacks need. It points at locals and arguments of send_once and owns
// nothing, so it is valid only while that call runs.
struct Transfer {
  const platform::CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  std::string* body = nullptr;
  const std::stop_token* stop = nullptr;
};

// Called once per piece of the body, possibly many times, so it appends. The head has been read by
// then, which makes the status available.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  long status = 0;
  transfer.curl->easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  // The body of a failed status is read (so the connection can be reused) but not kept.
  if (platform::is_http_success(status)) transfer.body->append(data, size * count);
  // libcurl takes any other number as a write error and aborts the transfer, so dropped bytes are
  // reported as handled too.
  return size * count;
}

// A result other than 0 makes libcurl abort the transfer. It is also called while no data moves,
// so a stop is noticed during a silent wait for the reply.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop->stop_requested() ? 1 : 0;
}

// The deleters carry the function table because libcurl is reached through it rather than by
// direct calls.
struct EasyDeleter {
  const platform::CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct ListDeleter {
  const platform::CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

Outcome send_once(const std::string& endpoint, std::string_view key, const std::string& payload,
                  const std::stop_token& stop) {
  Outcome out;
  if (!valid_header_value(key)) {
    out.error = "invalid Authorization header value (the key holds a control character)";
    return out;
  }
  const Client* shared = nullptr;
  try {
    shared = &client();
  } catch (const Error& e) {
    // The kind stays NoReply, so the caller tries again, and the next attempt calls client()
    // afresh.
    out.error = e.message();
    return out;
  }
  const platform::CurlLibrary& curl = shared->curl();

  std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), EasyDeleter{&curl});
  if (!easy) {
    out.error = "cannot create an HTTP handle";
    return out;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{&curl});
  const std::string authorization = "Authorization: Bearer " + std::string(key);
  // "Expect:" keeps libcurl from adding "Expect: 100-continue" to larger bodies.
  for (const std::string& line : {authorization, std::string("Content-Type: application/json"), std::string("Expect:")}) {
    // On failure the old list is untouched and still owned by `headers`, which frees it on return.
    curl_slist* next = curl.slist_append(headers.get(), line.c_str());
    if (next == nullptr) {
      out.error = "out of memory building the request headers";
      return out;
    }
    // slist_append returns the head of the list, which from the second line on is the pointer
    // already owned. Without the release, reset would free the list it is about to keep.
    headers.release();
    headers.reset(next);
  }

  CURL* h = easy.get();
  // libcurl writes here during the transfer, so the buffer must live until easy_perform returns.
  // It starts empty so that an unfilled one can be recognised.
  char error[CURL_ERROR_SIZE] = {0};
  Transfer transfer{&curl, h, &out.body, &stop};
  // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with several
  // threads.
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_URL, endpoint.c_str());
  curl.easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, so `payload` must stay unchanged until the transfer ends. The
  // size is given separately below, so libcurl need not measure the text.
  curl.easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
  curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(h, CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
  curl.easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
  if (shared->share() != nullptr) curl.easy_setopt(h, CURLOPT_SHARE, shared->share());
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect_body);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Progress reports are off by default; without this line check_stop would not be called and a
  // stop would wait for the transfer to end.
  curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &check_stop);
  curl.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode code = curl.easy_perform(h);
  // Read even after a failed transfer, as the head may have arrived before the failure.
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  // Tested first: a transfer aborted by check_stop also looks like a transport error, and as
  // NoReply it would be retried.
  if (stop.stop_requested()) {
    out.kind = Outcome::Kind::Stopped;
    return out;
  }
  // Comes before the transfer code, so a 503 whose body breaks off still counts as Status and can
  // be retried. Redirects end here as well, since libcurl does not follow them unless told to.
  if (out.status != 0 && !platform::is_http_success(out.status)) {
    out.kind = Outcome::Kind::Status;
    return out;
  }
  if (code != CURLE_OK) {
    out.error = error[0] != '\0' ? std::string(error) : std::string(curl.easy_strerror(code));
    // A time-out with status 0 is NoReply and may be retried; one after a 200 head is BodyFailed
    // and is not.
    out.kind = out.status == 0 ? Outcome::Kind::NoReply : Outcome::Kind::BodyFailed;
    return out;
  }
  out.kind = Outcome::Kind::Reply;
  return out;
}

// The key never goes into a record; should a transport text ever echo it,
// it is cut out here.
std::string without_key(std::string text, std::string_view key) {
  // An empty key would match at every position, and the loop below would not end.
  if (key.empty()) return text;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
    text.replace(at, key.size(), "[redacted]");
  return text;
}

// Too many requests and server errors may pass with time. Others, such as 400 or 401, would get
// the same answer again, so they end the call at once.
bool retryable(long status) { return status == 429 || (status >= 500 && status <= 599); }

// `input` is a single string for a query and an array of strings for a batch.
json::Value request_body(json::Value input) {
  json::Value body = json::Value::object();
  body["input"] = std::move(input);
  body["model"] = embed_model_name();
  return body;
}

std::string endpoint() { return embed_base_url() + std::string(kEndpointPath); }

}  // namespace

// Waits 0.5 s after attempt 1, then 1 s and 2 s, and 4 s from attempt 4 on; attempt 0 is treated
// as 1. A stop request ends the wait early.
void retry_backoff(std::uint32_t attempt, std::stop_token stop) {
  // The bound keeps the exponent small for any attempt number; the 4 s limit is reached long
  // before it.
  const int exponent = attempt == 0 ? 0 : static_cast<int>(std::min<std::uint32_t>(attempt - 1, 16));
  const double seconds = std::min(std::ldexp(0.5, exponent), 4.0);
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is never true and nobody notifies, so only the time running out or the stop
  // token ends the wait; a spurious wake-up does not.
  wake.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
}

std::optional<Vectors> request_embeddings(std::string_view endpoint, std::string_view key, const json::Value& body,
                                          const RemoteCall& call) {
  // Texts that are not valid UTF-8 go with U+FFFD in place of the bad bytes.
  const std::string payload = body.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  const std::string url(endpoint);
  const auto wait = [&](std::uint32_t attempt) {
    // An empty `wait` means retrying without a pause.
    if (call.wait) call.wait(attempt, call.stop);
  };
  for (std::uint32_t attempt = 1;; ++attempt) {
    // Also catches a stop that came during the wait, before another request is sent.
    if (call.stop.stop_requested()) return std::nullopt;
    Outcome out = send_once(url, key, payload, call.stop);
    switch (out.kind) {
      case Outcome::Kind::Stopped:
        return std::nullopt;
      case Outcome::Kind::NoReply: {
        const std::string error = without_key(std::move(out.error), key);
        if (attempt < kMaxAttempts) {
          log::warn(kTarget, fmt::format("embeddings request error (attempt {}): {}; retrying", attempt, error));
          wait(attempt);
          // Inside the switch this continues the for loop, which raises `attempt`.
          continue;
        }
        log::warn(kTarget,
                  fmt::format("embeddings request failed after {} attempts (fail-open → BM25): {}", attempt, error));
        return std::nullopt;
      }
      case Outcome::Kind::Status: {
        const std::string status = platform::http_status_text(out.status);
        if (retryable(out.status) && attempt < kMaxAttempts) {
          log::warn(kTarget,
                    fmt::format("embeddings API returned {} (attempt {}); retrying with backoff", status, attempt));
          wait(attempt);
          continue;
        }
        log::warn(kTarget, fmt::format("embeddings API returned {} (fail-open → BM25)", status));
        return std::nullopt;
      }
      // The service has already answered with success, so the request is not repeated.
      case Outcome::Kind::BodyFailed:
        log::warn(kTarget, fmt::format("embeddings response parse failed (fail-open → BM25): {}",
                                       without_key(std::move(out.error), key)));
        return std::nullopt;
      case Outcome::Kind::Reply:
        try {
          return vectors_in_index_order(json::read_document<EmbedResponse>(out.body));
        } catch (const json::JsonError& e) {
          log::warn(kTarget, fmt::format("embeddings response parse failed (fail-open → BM25): {}", e.what()));
          return std::nullopt;
        }
    }
  }
}

std::optional<std::vector<float>> embed_remote_query(std::string_view text, std::string_view key,
                                                     const RemoteCall& call) {
  auto vectors = request_embeddings(endpoint(), key, request_body(json::Value(std::string(text))), call);
  // A single text must give exactly one vector; any other number is treated as no result.
  if (!vectors || vectors->size() != 1) return std::nullopt;
  return std::move(vectors->front());
}

std::optional<Vectors> embed_remote_batch(const std::vector<std::string>& texts, std::string_view key,
                                          const RemoteCall& call) {
  // An empty list succeeds with no vectors and no request, unlike none, which means failure.
  if (texts.empty()) return Vectors{};
  const std::string url = endpoint();
  Vectors out;
  out.reserve(texts.size());
  for (std::size_t start = 0; start < texts.size(); start += kTextsPerRequest) {
    // With 250 texts the groups are 0 to 99, 100 to 199 and 200 to 249.
    const std::size_t end = std::min(texts.size(), start + kTextsPerRequest);
    json::Value input = json::Value::array();
    for (std::size_t i = start; i < end; ++i) input.push_back(texts[i]);
    auto vectors = request_embeddings(url, key, request_body(std::move(input)), call);
    // One failed group gives up the whole batch, including vectors already received, and the
    // remaining groups are not sent.
    if (!vectors) return std::nullopt;
    for (auto& vector : *vectors) out.push_back(std::move(vector));
  }
  // Vectors belong to texts by position, so with another total the pairing cannot be relied on and
  // nothing is returned.
  if (out.size() != texts.size()) {
    log::warn(kTarget, fmt::format("embeddings count mismatch: got {} expected {} — discarding batch", out.size(),
                                   texts.size()));
    return std::nullopt;
  }
  return out;
}

}  // namespace tolvar::knowledge::embed
