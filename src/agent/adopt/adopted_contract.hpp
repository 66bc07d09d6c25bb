#pragma once

// The baseline contract of an adopted project: one endpoint per route its
// backend really serves (mount prefixes joined), named from the method and
// the path. The calls its frontend makes are only compared with it: a call
// that no served route answers is a gap of the project, never an endpoint.

#include <string>
#include <string_view>
#include <vector>

#include "contract/backend_routes.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/model.hpp"

namespace tolvar::agent::adopt {

inline constexpr std::string_view kAdoptedContractTitle = "Adopted API (reverse-derived from existing source)";

// "get" + "/api/users/:id" -> "getApiUsersId"; GET "/" -> "get".
std::string derived_operation_id(contract::HttpMethod method, std::string_view path);

// The contract of the served `routes`, in their order, paths in OpenAPI form
// ("/users/:id" and "/users/<int:id>" as "/users/{id}"), operation ids made
// unique. A route that answers any method is listed once, as GET. A route
// whose path cannot be written as an OpenAPI path (a regular expression) is
// left out.
contract::ApiSpec adopted_contract(const std::vector<contract::BackendRoute>& routes);

// The frontend calls that no served route answers (same path shape and the
// method, or any method), each once as "METHOD /path (file)", in call order.
// A call whose method cannot be told is answered by any method.
std::vector<std::string> unserved_calls(const std::vector<contract::FrontendCall>& calls,
                                        const std::vector<contract::BackendRoute>& routes);

}  // namespace tolvar::agent::adopt
