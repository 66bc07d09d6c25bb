#pragma once

// The baseline contract of an adopted project: one endpoint per distinct API
// call its frontend really makes, named from the method and the path.

#include <string>
#include <string_view>
#include <vector>

#include "contract/frontend_calls.hpp"
#include "contract/model.hpp"

namespace tolvar::agent::adopt {

inline constexpr std::string_view kAdoptedContractTitle = "Adopted API (reverse-derived from existing source)";

// "get" + "/api/users/:id" -> "getApiUsersId"; GET "/" -> "get".
std::string derived_operation_id(contract::HttpMethod method, std::string_view path);

// The contract of `calls`, in their order, operation ids made unique.
contract::ApiSpec adopted_contract(const std::vector<contract::FrontendCall>& calls);

}  // namespace tolvar::agent::adopt
