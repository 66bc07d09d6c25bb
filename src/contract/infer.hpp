#pragma once

// Endpoints proposed from the free requirement text of a run: the business
// resources it names (users, orders, courses …) and the usual five
// create-read-update-delete endpoints of each, with body hints drawn from a
// built-in catalog of fields per resource. Pure computation; never fails.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/model.hpp"

namespace tolvar::contract {

// One column of a resource. The texts are views of built-in literals, valid
// for the whole life of the program.
struct ResourceField {
  std::string_view name;
  std::string_view type;  // SQL-style column type ("text", "uuid", "integer" …)
  std::string_view note;

  bool operator==(const ResourceField&) const = default;
};

// The catalog's fields of `resource` (exact, case-sensitive name such as
// "users"), or the three-field default list for a name it does not hold.
std::vector<ResourceField> resource_fields(std::string_view resource);

// `{ "name":"text", "slug":"text" }`: every field as its name and type in
// double quotes, separated by ", ".
std::string body_hint(std::span<const ResourceField> fields);

// Up to five resources recognised in `requirement`, five endpoints each, in
// recognition order; empty when nothing is recognised.
std::vector<ApiEndpoint> infer_endpoints_from_requirement(std::string_view requirement);

}  // namespace tolvar::contract
