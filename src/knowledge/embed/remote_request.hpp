#pragma once

// One logical request to the remote embeddings service, with its retries.
// Internal to the remote client; declared apart so tests can send a body of
// their own.

#include <optional>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "knowledge/embed/remote_client.hpp"

namespace tolvar::knowledge::embed {

// POSTs `body` (a JSON object, sent compact) to `endpoint` with the bearer
// `key`, at most three times (again after no reply, 429 or 5xx). The vectors
// of the reply ordered by their `index` (stable), or none on any failure, each
// failure logged as a warning; none without a record when `call.stop` ends it.
std::optional<std::vector<std::vector<float>>> request_embeddings(std::string_view endpoint, std::string_view key,
                                                                  const json::Value& body,
                                                                  const RemoteCall& call = {});

}  // namespace tolvar::knowledge::embed
