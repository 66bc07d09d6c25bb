/*
 * Rebuilds a contract from OpenAPI JSON text, given directly or read from the stored document
 * under a root. Text that does not hold a usable document gives no value, while malformed members
 * inside a usable one are skipped or left empty. Of a request body and of security just their
 * presence survives, so writing a contract and reading it back does not restore the request text
 * or the exact scheme.
 */
#include "contract/openapi_read.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/json/reader.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::contract {

namespace {

// The order of this table is the order of a path's endpoints in the result.
constexpr std::array<std::pair<std::string_view, HttpMethod>, 7> kOperationKeys = {{
    {"get", HttpMethod::Get},
    {"put", HttpMethod::Put},
    {"post", HttpMethod::Post},
    {"delete", HttpMethod::Delete},
    {"options", HttpMethod::Options},
    {"head", HttpMethod::Head},
    {"patch", HttpMethod::Patch},
}};

// A missing member and one that is not a string both give an empty string.
std::string text_member(const json::Value& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// An empty requirement object asks for nothing, so [] and [{}] count as unprotected, while
// [{"bearerAuth": []}] counts as protected.
bool declares_security(const json::Value& operation) {
  const auto found = operation.find("security");
  if (found == operation.end() || !found->is_array()) return false;
  return std::any_of(found->begin(), found->end(),
                     [](const json::Value& requirement) { return requirement.is_object() && !requirement.empty(); });
}

}  // namespace

std::optional<ApiSpec> parse_openapi_json(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  const std::optional<json::Value> parsed = json::parse_value(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto paths = parsed->find("paths");
  if (paths == parsed->end() || !paths->is_object()) return std::nullopt;

  ApiSpec spec;
  if (const auto info = parsed->find("info"); info != parsed->end() && info->is_object())
    spec.title = text_member(*info, "title");
  std::vector<std::string> keys;
  for (const auto& item : paths->items()) keys.push_back(item.key());
  // Sorting here makes the result independent of the order in which the parsed object yields its
  // keys.
  std::sort(keys.begin(), keys.end());
  for (const std::string& key : keys) {
    const json::Value& item = (*paths)[key];
    if (!item.is_object()) continue;
    // Looks up the known methods instead of walking the item's members, so other keys beside them,
    // such as "parameters", never become endpoints.
    for (const auto& [name, method] : kOperationKeys) {
      const auto found = item.find(std::string(name));
      if (found == item.end() || !found->is_object()) continue;
      ApiEndpoint endpoint;
      endpoint.method = method;
      endpoint.path = key;
      endpoint.operation_id = text_member(*found, "operationId");
      endpoint.description = text_member(*found, "summary");
      if (found->contains("requestBody")) endpoint.request = "body";
      if (declares_security(*found)) endpoint.auth = AuthScheme::Other;
      spec.endpoints.push_back(std::move(endpoint));
    }
  }
  // An empty `paths` object still gives a contract, one without endpoints, which callers can tell
  // apart from no value.
  return spec;
}

std::optional<ApiSpec> read_stored_contract(const std::filesystem::path& root) {
  const auto read =
      files::read_regular_file(root / ".tolvar" / "contracts" / "openapi.json", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return parse_openapi_json(read.bytes);
}

}  // namespace tolvar::contract
