#pragma once

// The remote embeddings client: any service that speaks the OpenAI embeddings
// protocol at "<base>/v1/embeddings", reached only after the user opted in
// (the caller passes the key). Fail-open: every failure gives none and a
// warning under `tolvar_knowledge::vector`; the key goes only into the
// Authorization header and never into a log record.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge::embed {

// Waits after the failed attempt `attempt` (1-based): min(0.5 × 2^(attempt−1), 4) s,
// cut short when `stop` is requested.
void retry_backoff(std::uint32_t attempt, std::stop_token stop);

using RetryWait = std::function<void(std::uint32_t attempt, std::stop_token stop)>;

// How one call runs: the stop token ends a request in flight or a wait (the
// call then gives none), and the wait between attempts can be replaced (tests).
struct RemoteCall {
  std::stop_token stop = {};
  RetryWait wait = retry_backoff;
};

// One vector for one query text, or none (also when the reply holds not
// exactly one vector).
std::optional<std::vector<float>> embed_remote_query(std::string_view text, std::string_view key,
                                                     const RemoteCall& call = {});

// One vector per text, in order, sent in requests of 100 texts one after
// another; all or nothing. An empty list gives an empty list and sends nothing.
std::optional<std::vector<std::vector<float>>> embed_remote_batch(const std::vector<std::string>& texts,
                                                                  std::string_view key, const RemoteCall& call = {});

}  // namespace tolvar::knowledge::embed
