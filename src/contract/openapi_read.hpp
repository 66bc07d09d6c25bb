#pragma once

// Reading a stored OpenAPI document back as a contract: the operations of
// its `paths` with their operation ids, summaries, whether they take a
// request body and whether they declare security. Enough for the checks that
// judge a contract; schemas are not read.

#include <filesystem>
#include <optional>
#include <string_view>

#include "contract/model.hpp"

namespace tolvar::contract {

// The contract in an OpenAPI JSON text: one endpoint per operation (paths in
// byte order, methods in the order get, put, post, delete, options, head,
// patch), `request` set to "body" when it has a requestBody, `auth` Other
// when it names a security requirement. None when the text is not a JSON
// object with a `paths` object.
std::optional<ApiSpec> parse_openapi_json(std::string_view text);

// `.tolvar/contracts/openapi.json` under `root`, read as above; none when it
// is missing, unreadable or not a contract.
std::optional<ApiSpec> read_stored_contract(const std::filesystem::path& root);

}  // namespace tolvar::contract
