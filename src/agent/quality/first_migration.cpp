#include "agent/quality/first_migration.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "contract/infer.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace {

// Path segments that name a route, a version or an action, never a table.
constexpr std::string_view kSchemaSkipSegments[] = {
    "api",     "v1",     "v2",    "auth",   "health",   "meta",     "admin",  "internal", "public",   "login",
    "logout",  "register", "signup", "signin", "me",     "verify",   "reset",  "refresh",  "callback", "webhook",
    "confirm", "activate", "search", "list",   "create", "update",   "delete", "get"};

// Words PostgreSQL never takes as a bare table name. A table named by one of
// them ("/api/order/:id", "/api/user/me") is written quoted, in lower case,
// which is the very name the bare word would have folded to.
constexpr std::string_view kReservedWords[] = {
    "all",          "analyse",      "analyze",           "and",
    "any",          "array",        "as",                "asc",
    "asymmetric",   "authorization", "binary",           "both",
    "case",         "cast",         "check",             "collate",
    "collation",    "column",       "concurrently",      "constraint",
    "create",       "cross",        "current_catalog",   "current_date",
    "current_role", "current_schema", "current_time",    "current_timestamp",
    "current_user", "default",      "deferrable",        "desc",
    "distinct",     "do",           "else",              "end",
    "except",       "false",        "fetch",             "for",
    "foreign",      "freeze",       "from",              "full",
    "grant",        "group",        "having",            "ilike",
    "in",           "initially",    "inner",             "intersect",
    "into",         "is",           "isnull",            "join",
    "lateral",      "leading",      "left",              "like",
    "limit",        "localtime",    "localtimestamp",    "natural",
    "not",          "notnull",      "null",              "offset",
    "on",           "only",         "or",                "order",
    "outer",        "overlaps",     "placing",           "primary",
    "references",   "returning",    "right",             "select",
    "session_user", "similar",      "some",              "symmetric",
    "system_user",  "table",        "tablesample",       "then",
    "to",           "trailing",     "true",              "union",
    "unique",       "user",         "using",             "variadic",
    "verbose",      "when",         "where",             "window",
};

// The words that, before "_id", name a person: they all point at `users`.
constexpr std::string_view kPersonWords[] = {"user", "owner", "author", "sender", "assignee", "recipient"};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Letters, digits and "_" only, not starting with a digit: such a name can
// never change what the statement around it does.
bool is_plain_identifier(std::string_view word) {
  if (word.empty() || is_ascii_digit(word.front())) return false;
  return std::all_of(word.begin(), word.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

std::string fold(std::string_view name) { return text::to_lower_ascii(name); }

// The table name as SQL: bare, or quoted when the bare word is reserved.
std::string table_sql(std::string_view name) {
  const std::string folded = fold(name);
  if (is_one_of(folded, kReservedWords)) return "\"" + folded + "\"";
  return std::string(name);
}

// The first segment of `path` that names a table, if any.
std::optional<std::string_view> table_of_path(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t cut = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, cut - start);
    const bool passed_over = segment.empty() || segment.front() == ':' || is_one_of(segment, kSchemaSkipSegments) ||
                             !is_plain_identifier(segment);
    if (!passed_over) return segment;
    start = cut + 1;
  }
  return std::nullopt;
}

bool is_reference_column(std::string_view column) {
  return column.size() >= 3 && column.ends_with("_id") && column != "parent_id";
}

std::string_view sql_type(std::string_view listed) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
      {"text", "TEXT"},
      {"uuid", "UUID"},
      {"date", "DATE"},
      {"jsonb", "JSONB"},
      {"integer", "INTEGER"},
      {"boolean", "BOOLEAN"},
      {"numeric", "NUMERIC(19,4)"},
      {"timestamptz", "TIMESTAMPTZ"},
  }};
  for (const auto& [name, sql] : kTypes)
    if (name == listed) return sql;
  return "TEXT";
}

// One table of the file with its columns.
struct Table {
  std::string name;
  std::vector<contract::ResourceField> columns;
};

// The folded names of the tables that `table` references, in column order.
std::vector<std::string> references_of(const Table& table) {
  std::vector<std::string> out;
  for (const contract::ResourceField& column : table.columns)
    if (is_reference_column(column.name)) out.push_back(fold(referenced_table(column.name)));
  return out;
}

// `users` first, then byte order, each table preceded by the tables it
// references, so PostgreSQL finds every referenced table already created.
std::vector<Table> creation_order(std::vector<Table> tables) {
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
    if ((a.name == "users") != (b.name == "users")) return a.name == "users";
    return a.name < b.name;
  });
  std::map<std::string, std::size_t> index_of;
  for (std::size_t i = 0; i < tables.size(); ++i) index_of.emplace(fold(tables[i].name), i);

  std::vector<Table> ordered;
  std::vector<char> state(tables.size(), 0);  // 0 new, 1 on the way, 2 placed
  const auto place = [&](auto&& self, std::size_t i) -> void {
    if (state[i] != 0) return;  // placed, or a cycle back to a table on the way
    state[i] = 1;
    for (const std::string& target : references_of(tables[i]))
      if (const auto found = index_of.find(target); found != index_of.end()) self(self, found->second);
    state[i] = 2;
    ordered.push_back(tables[i]);
  };
  for (std::size_t i = 0; i < tables.size(); ++i) place(place, i);
  return ordered;
}

std::string column_line(const contract::ResourceField& column, const std::set<std::string>& created) {
  if (is_reference_column(column.name)) {
    const std::string target = referenced_table(column.name);
    if (created.contains(fold(target)))
      return fmt::format("  {} UUID REFERENCES {}(id) ON DELETE SET NULL,", column.name, table_sql(target));
    // The file does not create that table; the link is left for a later migration.
    return fmt::format("  {} UUID,", column.name);
  }
  const bool not_null = column.type == "text" || column.type.ends_with("id");
  return fmt::format("  {} {} {},", column.name, sql_type(column.type), not_null ? "NOT NULL" : "");
}

}  // namespace

std::vector<std::string> schema_table_names(std::span<const contract::ApiEndpoint> endpoints) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const contract::ApiEndpoint& endpoint : endpoints) {
    const auto name = table_of_path(endpoint.path);
    if (name && seen.insert(fold(*name)).second) names.emplace_back(*name);
  }
  return names;
}

std::string referenced_table(std::string_view column) {
  const std::string_view word = column.substr(0, column.find("_id"));
  if (is_one_of(word, kPersonWords)) return "users";
  if (word.ends_with("s")) return std::string(word);
  if (word.ends_with("ory")) return std::string(word.substr(0, word.size() - 1)) + "ies";
  return std::string(word) + "s";
}

std::string render_initial_sql_schema(std::span<const contract::ApiEndpoint> endpoints) {
  std::vector<Table> tables;
  std::set<std::string> created;
  for (std::string& name : schema_table_names(endpoints)) {
    created.insert(fold(name));
    std::vector<contract::ResourceField> columns = contract::resource_fields(name);
    tables.push_back({std::move(name), std::move(columns)});
  }
  tables = creation_order(std::move(tables));

  std::string sql =
      "-- Generated by Tolvar from the OpenAPI contract.\n"
      "-- Initial schema. Adjust types/constraints to match your ORM.\n\n";
  for (const Table& table : tables) {
    sql += fmt::format("CREATE TABLE IF NOT EXISTS {} (\n  id UUID PRIMARY KEY DEFAULT gen_random_uuid(),",
                       table_sql(table.name));
    for (const contract::ResourceField& column : table.columns) sql += "\n" + column_line(column, created);
    sql +=
        "\n  created_at TIMESTAMPTZ NOT NULL DEFAULT now(),"
        "\n  updated_at TIMESTAMPTZ NOT NULL DEFAULT now()"
        "\n);\n\n";
  }
  for (const Table& table : tables) {
    const std::string on = table_sql(table.name);
    for (const contract::ResourceField& column : table.columns)
      if (is_reference_column(column.name))
        sql += fmt::format("\nCREATE INDEX IF NOT EXISTS idx_{}_{} ON {}({});\n", table.name, column.name, on,
                           column.name);
    if (table.name == "users") sql += "\nCREATE UNIQUE INDEX IF NOT EXISTS uq_users_email ON users(email);\n";
    const bool has_status = std::any_of(table.columns.begin(), table.columns.end(),
                                        [](const contract::ResourceField& c) { return c.name == "status"; });
    if (has_status) sql += fmt::format("\nCREATE INDEX IF NOT EXISTS idx_{}_status ON {}(status);\n", table.name, on);
  }
  if (created.contains("users")) {
    sql +=
        "\n-- Auth columns (merge into the users table above or run as a follow-up):\n"
        "ALTER TABLE users ADD COLUMN IF NOT EXISTS email TEXT UNIQUE NOT NULL;\n"
        "ALTER TABLE users ADD COLUMN IF NOT EXISTS password_hash TEXT;\n"
        "ALTER TABLE users ADD COLUMN IF NOT EXISTS role TEXT NOT NULL DEFAULT 'user';\n";
  }
  return sql;
}

}  // namespace tolvar::agent::quality
