#pragma once

// The first PostgreSQL migration of a delivered project, derived from the
// resources its API contract names. Pure text; nothing here touches the disk.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/model.hpp"

namespace tolvar::agent::quality {

// The tables the endpoints name: for each path its first segment that is a
// plain identifier and neither a parameter nor a route word ("api", "v1",
// "auth", "list" …). Only what the contract names: no table is added that no
// endpoint speaks of. Names keep their case; two names that differ only in
// case (PostgreSQL folds them together) count once, the first seen kept, in
// order of appearance.
std::vector<std::string> schema_table_names(std::span<const contract::ApiEndpoint> endpoints);

// The table a reference column points at: `user_id`, `owner_id` … give
// "users", `category_id` gives "categories", `team_id` gives "teams".
std::string referenced_table(std::string_view column);

// The migration text: one CREATE TABLE per table, each after the tables it
// references (`users` first, then byte order); a reference to a table the file
// does not create is a plain UUID column. Index lines, and the auth follow-up
// when there is a `users` table, close the file. Without tables it holds the
// header alone: callers write no migration then.
std::string render_initial_sql_schema(std::span<const contract::ApiEndpoint> endpoints);

}  // namespace tolvar::agent::quality
