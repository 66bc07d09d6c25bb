// Contract extraction from the API table of a PRD or architecture document:
// the endpoints it reads have unique operation ids and unique method and
// path pairs, merging them with themselves changes nothing, and both
// OpenAPI renderings are produced.

#include <cstdlib>
#include <set>
#include <string>

#include "contract/model.hpp"
#include "contract/openapi.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar::contract;
  const ApiSpec spec = extract_endpoints_from_table(tolvar::fuzz::as_text(data, size), "fuzz");
  std::set<std::string> ids;
  std::set<std::string> keys;
  for (const ApiEndpoint& endpoint : spec.endpoints) {
    if (!ids.insert(endpoint.operation_id).second) std::abort();
    if (!keys.insert(endpoint_key(endpoint.method, endpoint.path)).second) std::abort();
  }
  const ApiSpec merged = build_contract_model(spec, spec.endpoints);
  if (merged.endpoints.size() != spec.endpoints.size()) std::abort();
  render_openapi_json(spec);
  render_openapi_yaml(spec);
  return 0;
}
