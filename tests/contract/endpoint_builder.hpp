#pragma once

// An endpoint of an API contract from the fields a test cares about; the
// others keep their defaults.

#include <string>
#include <utility>

#include "contract/model.hpp"

namespace tolvar::test_support {

inline contract::ApiEndpoint endpoint(contract::HttpMethod method, std::string path, std::string operation_id = {},
                                      std::string description = {}, std::string request = {},
                                      contract::AuthScheme auth = contract::AuthScheme::None) {
  contract::ApiEndpoint e;
  e.method = method;
  e.path = std::move(path);
  e.operation_id = std::move(operation_id);
  e.description = std::move(description);
  e.request = std::move(request);
  e.auth = auth;
  return e;
}

}  // namespace tolvar::test_support
