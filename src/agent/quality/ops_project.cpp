/*
 * Builds an OpsProject from a project directory by trying manifests first, then backend source
 * text, with the architecture text as a fallback for stack, database and redis. Manifests are
 * reduced to one ordered set of names, which the database, redis and jwt checks search through
 * names_any. The sources are loaded once, comments stripped, and shared by the port, Python and Go
 * searches. The stack must be known first because it picks the default port and the kind of start
 * command, and the port must be known before a Python command is built.
 */
#include "agent/quality/ops_project.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "agent/state/words.hpp"
#include "contract/backend_routes.hpp"
#include "contract/source_walk.hpp"
#include "contract/strip_comments.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/regex.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

// symlink_status does not follow links, so a link to a regular file gives false. With the
// error_code overload a missing path also gives false instead of throwing.
bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Text that is not valid UTF-8 is treated like a missing file, so callers have a single failure
// case to handle.
std::optional<std::string> read_plain_file(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Refuse);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

// The lower-cased words of a text: runs of letters, digits and "._+#-", a
// sentence's closing dot left off.
std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Ends the current word: "Node.js." is stored as "node.js", while a lone "..." shrinks to
  // nothing and is dropped.
  const auto flush = [&] {
    while (!word.empty() && word.back() == '.') word.pop_back();
    if (!word.empty()) words.push_back(std::move(word));
    // A moved-from string has an unspecified value, so it is cleared before the next word is
    // collected.
    word.clear();
  };
  for (const char c : text::to_lower_ascii(text)) {
    // Bytes outside ASCII fail every test here and so act as separators.
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::string_view("._+#-").find(c) != std::string_view::npos)
      word.push_back(c);
    else
      flush();
  }
  // A text that ends in a word character has no separator to trigger the last flush.
  flush();
  return words;
}

// Compares for exact equality, so the wanted words must be lower case, as lower_words leaves the
// others.
bool has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> wanted) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return std::find(wanted.begin(), wanted.end(), word) != wanted.end();
  });
}

// "Go" is also an everyday English word ("go live", "ready to go"): it names
// the language only beside a word that says so.
bool names_go(const std::vector<std::string>& words) {
  if (has_word(words, {"golang", "go.mod", "gin-gonic", "gorm"})) return true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "go") continue;
    // At either end of the text the missing neighbour is an empty view, which matches none of the
    // words below.
    const std::string_view before = i > 0 ? std::string_view(words[i - 1]) : std::string_view();
    const std::string_view after = i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view();
    // "written in Go" passes through "in" and "Go backend" through the noun list, but "ready to go
    // live" has "to" and "live" as neighbours and does not count.
    if (before == "in" || before == "using") return true;
    for (const std::string_view noun : {"backend", "service", "server", "api", "module", "binary", "modules"})
      if (after == noun) return true;
  }
  return false;
}

// The order of the tests decides mixed designs: "React frontend, Go backend" reaches names_go
// before the Node words and gives Go.
ScaffoldStack stack_from_words(std::string_view architecture) {
  const std::vector<std::string> words = lower_words(architecture);
  // Whole words only ("trust" names no Rust); Python words win over Node words.
  if (has_word(words, {"rust", "axum", "actix", "actix-web", "cargo"})) return ScaffoldStack::Rust;
  if (has_word(words, {"python", "fastapi", "django", "flask"})) return ScaffoldStack::Python;
  if (names_go(words)) return ScaffoldStack::Go;
  if (has_word(words, {"node", "node.js", "nodejs", "typescript", "express", "next", "next.js", "nextjs", "react"}))
    return ScaffoldStack::Node;
  return ScaffoldStack::Other;
}

// Cargo accepts only these characters in a package name; anything else would
// let a repository's manifest write its own words into our Dockerfile.
bool is_cargo_name(std::string_view name) {
  // all_of is true for an empty range, so emptiness needs its own test.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Drops whole runs of either quote character, each end on its own. The result is still a view into
// the caller's buffer.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

// ---- The dependencies a project declares ------------------------------------

// The package.json files that may hold a Node project's server dependencies.
constexpr std::array<std::string_view, 4> kPackageDirs = {"", "server", "backend", "api"};

// The set's ordering matters: names_any depends on lower_bound to find a module path by its
// prefix.
struct Dependencies {
  std::set<std::string> names;  // package names, and the words of the other manifests
  bool any_manifest = false;
};

void add_package_json(const fs::path& dir, Dependencies& deps) {
  const auto text = read_plain_file(dir / "package.json");
  if (!text) return;
  // Set before parsing, so a package.json with broken JSON still counts as a manifest and keeps
  // the architecture text from deciding the database.
  deps.any_manifest = true;
  const std::optional<json::Value> top = json::parse_value(*text);
  if (!top || !top->is_object()) return;
  for (const char* section : {"dependencies", "devDependencies"}) {
    const auto found = top->find(section);
    // A section that is absent or not an object is skipped, and the other one is still read.
    if (found == top->end() || !found->is_object()) continue;
    for (const auto& item : found->items()) deps.names.insert(item.key());
  }
}

// Expects lower-cased text, since a capital would split a word. Keeping '/' leaves a Go module
// path in one piece, while '=', '[', '>' and quotes separate words.
bool is_manifest_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '/';
}

// The words of a manifest that is not package.json (requirements, pyproject,
// go.mod, Cargo.toml), lower-cased: package names come out whole.
void add_manifest_words(const fs::path& path, Dependencies& deps) {
  const auto text = read_plain_file(path);
  if (!text) return;
  deps.any_manifest = true;
  const std::string lowered = text::to_lower_ascii(*text);
  std::size_t at = 0;
  // "psycopg[binary]>=3.1" yields "psycopg", "binary" and "3.1". Versions and keys land in the set
  // too, which does no harm as lookups ask for specific package names.
  while (at < lowered.size()) {
    while (at < lowered.size() && !is_manifest_word_char(lowered[at])) ++at;
    const std::size_t start = at;
    while (at < lowered.size() && is_manifest_word_char(lowered[at])) ++at;
    // The two are equal only when trailing separators ran to the end of the text.
    if (at > start) deps.names.insert(lowered.substr(start, at - start));
  }
}

// package.json is looked for in each of kPackageDirs, the other manifests in the root alone. All
// names are merged, so a later lookup cannot tell which file one came from.
Dependencies project_dependencies(const fs::path& root) {
  Dependencies deps;
  for (std::string_view dir : kPackageDirs) add_package_json(dir.empty() ? root : root / dir, deps);
  for (const char* manifest : {"requirements.txt", "pyproject.toml", "go.mod", "Cargo.toml"})
    add_manifest_words(root / manifest, deps);
  return deps;
}

// A Go module path may carry a major-version suffix ("…/pgx/v5").
bool names_any(const Dependencies& deps, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    // Gives the first stored name that does not sort before the wanted one: the exact name if
    // present, otherwise a later string such as "github.com/jackc/pgx/v5" for
    // "github.com/jackc/pgx".
    const auto found = deps.names.lower_bound(std::string(name));
    if (found == deps.names.end()) continue;
    // The index is in range: equality was ruled out first, so a string starting with the name must
    // be longer. Requiring '/' there keeps "pg" from matching "pg8000".
    if (*found == name || (std::string_view(*found).starts_with(name) && (*found)[name.size()] == '/')) return true;
  }
  return false;
}

ProjectDatabase prisma_database(const fs::path& root) {
  for (const char* schema : {"prisma/schema.prisma", "schema.prisma"}) {
    const auto text = read_plain_file(root / schema);
    if (!text) continue;
    const std::string lowered = text::to_lower_ascii(*text);
    if (state::contains(lowered, "\"postgresql\"") || state::contains(lowered, "\"postgres\""))
      return ProjectDatabase::Postgres;
    if (state::contains(lowered, "\"mysql\"")) return ProjectDatabase::MySql;
    if (state::contains(lowered, "\"sqlite\"")) return ProjectDatabase::Sqlite;
    if (state::contains(lowered, "\"mongodb\"")) return ProjectDatabase::Mongo;
  }
  return ProjectDatabase::OtherSql;
}

// Drivers are tested before ORMs because they name the engine: "sqlalchemy" with "psycopg2" gives
// Postgres, "sqlalchemy" alone OtherSql. With several drivers the earlier test wins. nullopt means
// that no listed package was found, which lets detect_database choose between None and the
// architecture text.
std::optional<ProjectDatabase> database_of(const Dependencies& deps, const fs::path& root) {
  if (names_any(deps, {"pg", "postgres", "pg-promise", "@neondatabase/serverless", "@vercel/postgres", "slonik",
                       "psycopg", "psycopg2", "psycopg2-binary", "psycopg-binary", "asyncpg", "pg8000",
                       "github.com/lib/pq", "github.com/jackc/pgx", "tokio-postgres"}))
    return ProjectDatabase::Postgres;
  if (names_any(deps, {"mysql", "mysql2", "pymysql", "mysqlclient", "aiomysql", "mysql-connector-python",
                       "github.com/go-sql-driver/mysql", "mysql_async"}))
    return ProjectDatabase::MySql;
  if (names_any(deps, {"mongodb", "mongoose", "pymongo", "motor", "mongoengine", "beanie",
                       "go.mongodb.org/mongo-driver"}))
    return ProjectDatabase::Mongo;
  if (names_any(deps, {"sqlite3", "better-sqlite3", "aiosqlite", "github.com/mattn/go-sqlite3", "modernc.org/sqlite",
                       "rusqlite"}))
    return ProjectDatabase::Sqlite;
  // The Prisma packages do not reveal the engine, so the schema is consulted, but only once no
  // driver has matched.
  if (names_any(deps, {"@prisma/client", "prisma"})) return prisma_database(root);
  if (names_any(deps, {"sequelize", "typeorm", "knex", "drizzle-orm", "objection", "@mikro-orm/core", "sqlalchemy",
                       "sqlmodel", "django", "peewee", "tortoise-orm", "gorm.io/gorm", "github.com/jmoiron/sqlx",
                       "entgo.io/ent", "diesel", "sea-orm", "sqlx"}))
    return ProjectDatabase::OtherSql;
  return std::nullopt;
}

// Looks for substrings, so "PostgreSQL" matches "postgres". When several engines are mentioned,
// the order of these tests decides, not their order in the text.
ProjectDatabase database_from_words(std::string_view architecture) {
  const std::string text = text::to_lower_ascii(architecture);
  if (state::contains(text, "postgres")) return ProjectDatabase::Postgres;
  if (state::contains(text, "mysql") || state::contains(text, "mariadb")) return ProjectDatabase::MySql;
  if (state::contains(text, "mongodb")) return ProjectDatabase::Mongo;
  if (state::contains(text, "sqlite")) return ProjectDatabase::Sqlite;
  return ProjectDatabase::None;
}

// ---- What the sources say ----------------------------------------------------

// The backend sources, comments stripped, in walk order.
std::vector<std::pair<std::string, std::string>> backend_sources(const fs::path& root) {
  std::vector<fs::path> files;
  contract::collect_backend_files(root, files, 0);
  std::vector<std::pair<std::string, std::string>> out;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();  // the extension is a view into it
    const auto extension = contract::file_extension(name);
    // Files with no extension, or one with no known source kind, are skipped because
    // strip_comments needs the kind.
    const auto kind = extension ? contract::source_kind_for_extension(*extension) : std::nullopt;
    if (!kind) continue;
    const auto text = contract::read_source_file(file);
    if (!text) continue;
    // The path is kept relative to the root because python_start derives a module name from it and
    // go_main_package a package directory.
    out.emplace_back(contract::relative_source_path(file, root), contract::strip_comments(*text, *kind));
  }
  return out;
}

std::optional<std::uint16_t> port_number(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the value small enough never to overflow: "70000" passes at
    // 7000 and is refused at 70000.
    if (value > 65535) return std::nullopt;
  }
  // Covers "00" as well as an empty view, which never enters the loop.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The port the server's own code listens on by default.
std::optional<std::uint16_t> listening_port(const std::vector<std::pair<std::string, std::string>>& sources) {
  // Each alternative captures its digits in its own group: a from "process.env.PORT || 3000", b
  // from getenv("PORT", "8000"), c from ".listen(8080)", d from ListenAndServe(":8080"), e from
  // "uvicorn.run(app, port=9000)".
  static const Regex kPort(
      R"re((?:process\.env\.PORT\s*(?:\|\||\?\?)\s*[\x27\x22]?(?P<a>\d{2,5})|(?:getenv|environ\.get)\(\s*[\x27\x22]PORT[\x27\x22]\s*,\s*[\x27\x22]?(?P<b>\d{2,5})|\.listen\(\s*(?P<c>\d{2,5})\b|(?:ListenAndServe(?:TLS)?|\.Run|bind)\(\s*\x22[^\x22:]*:(?P<d>\d{2,5})\x22|uvicorn\.run\([^)]*\bport\s*=\s*(?P<e>\d{2,5})))re",
      "listening port regex well-formed");
  for (const auto& [name, text] : sources) {
    std::optional<Regex::Match> match;
    try {
      match = kPort.find(text);
    } catch (const Error&) {
      // A failed search costs only this one source; the remaining ones can still supply the port.
      continue;
    }
    if (!match) continue;
    // Just one alternative takes part in a match, so the first non-empty group holds the port. The
    // bound must follow the number of groups in the pattern.
    for (std::size_t group = 1; group <= 5; ++group) {
      const std::string_view digits = match->group(text, group);
      if (!digits.empty()) return port_number(digits);
    }
  }
  return std::nullopt;
}

// The outer loop runs over the wanted paths, so "/health" is preferred to "/ping" whatever order
// the routes were registered in.
std::string health_route(const fs::path& root) {
  const std::vector<contract::BackendRoute> routes = contract::extract_backend_routes(root);
  for (std::string_view wanted : {"/health", "/healthz", "/api/health", "/api/healthz", "/ping", "/api/ping"}) {
    const bool served = std::any_of(routes.begin(), routes.end(), [&](const contract::BackendRoute& route) {
      // A route without a method is taken to answer GET too.
      return route.path == wanted && (!route.method || *route.method == contract::HttpMethod::Get);
    });
    if (served) return std::string(wanted);
  }
  return {};
}

// Tries a "start" script, then "main", then common entry files. An unreadable or malformed
// package.json leaves top empty, and the entry files are still tried.
std::vector<std::string> node_start(const fs::path& root) {
  std::optional<json::Value> top;
  if (const auto text = read_plain_file(root / "package.json")) top = json::parse_value(*text);
  if (top && top->is_object()) {
    if (const auto scripts = top->find("scripts"); scripts != top->end() && scripts->is_object() &&
                                                   scripts->contains("start"))
      return {"npm", "start"};
    if (const auto main = top->find("main"); main != top->end() && main->is_string()) {
      // A rejected value is no failure: "../x.js", or "dist/index.js" when that file is absent,
      // falls through to the list below.
      const std::string entry = main->get<std::string>();
      // A name of the project's own, in the project, that is there.
      if (!entry.empty() && entry.find("..") == std::string::npos && !entry.starts_with('/') &&
          entry.find_first_of("\"\\\n\r") == std::string::npos && is_plain_file(root / entry))
        return {"node", entry};
    }
  }
  for (const char* entry : {"server.js", "index.js", "app.js", "main.js", "server/index.js", "server/server.js",
                            "server/app.js", "src/index.js", "src/server.js", "src/app.js", "backend/index.js",
                            "backend/server.js", "api/index.js"}) {
    if (is_plain_file(root / entry)) return {"node", entry};
  }
  return {};
}

// "app/main.py" as the module "app.main".
std::string python_module(std::string_view file) {
  // The caller must have checked for the ".py" ending, as three characters are cut without
  // looking.
  std::string module(file.substr(0, file.size() - 3));
  std::replace(module.begin(), module.end(), '/', '.');
  return module;
}

// A hyphen is refused, so "my-app/main.py", which cannot be written as a dotted module name, is
// never turned into one.
bool is_module_path(std::string_view file) {
  return std::all_of(file.begin(), file.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/' ||
           c == '.';
  });
}

std::vector<std::string> python_start(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& sources,
                                      std::uint16_t port) {
  // The pattern is anchored at the start of a line with no indentation, so an app created inside a
  // function is not taken. Both "app = FastAPI(" and "api: FastAPI = fastapi.FastAPI(" match.
  static const Regex kApp(R"re((?m)^(?P<name>[A-Za-z_]\w*)\s*(?::\s*\w+\s*)?=\s*(?:\w+\s*\.\s*)?(?P<kind>FastAPI|Flask)\s*\()re",
                          "python app regex well-formed");
  const std::string number = std::to_string(port);
  for (const auto& [file, text] : sources) {
    if (!file.ends_with(".py") || !is_module_path(file)) continue;
    std::optional<Regex::Match> match;
    try {
      match = kApp.find(text);
    } catch (const Error&) {
      continue;
    }
    if (!match) continue;
    // "app/main.py" containing "api = FastAPI()" becomes "app.main:api".
    const std::string target = python_module(file) + ":" + std::string(match->group(text, 1));
    if (match->group(text, 2) == "FastAPI") return {"uvicorn", target, "--host", "0.0.0.0", "--port", number};
    return {"flask", "--app", target, "run", "--host", "0.0.0.0", "--port", number};
  }
  if (is_plain_file(root / "manage.py")) return {"python", "manage.py", "runserver", "0.0.0.0:" + number};
  // A plain script gets no port argument, so it listens wherever its own code says.
  for (const char* entry : {"main.py", "app.py", "server.py"})
    if (is_plain_file(root / entry)) return {"python", entry};
  return {};
}

// A main package in the root wins at once. The first nested one is only remembered, because a root
// file may come later in the walk: "cmd/api/main.go" gives "./cmd/api" unless "main.go" follows.
std::string go_main_package(const std::vector<std::pair<std::string, std::string>>& sources) {
  std::string nested;
  for (const auto& [file, text] : sources) {
    if (!file.ends_with(".go") || !state::contains(text, "package main")) continue;
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    const std::string dir = file.substr(0, slash);
    // The leading "./" makes the go tool read this as a directory and not as an import path.
    if (nested.empty() && is_module_path(dir)) nested = "./" + dir;
  }
  return nested.empty() ? "." : nested;
}

std::uint16_t default_port(ScaffoldStack stack) {
  switch (stack) {
    case ScaffoldStack::Python:
      return 8000;
    case ScaffoldStack::Go:
      return 8080;
    case ScaffoldStack::Node:
    case ScaffoldStack::Rust:
    case ScaffoldStack::Other:
      break;
  }
  return 3000;
}

}  // namespace

ScaffoldStack detect_stack(const fs::path& root, std::string_view architecture) {
  // Array order is precedence: a root holding both go.mod and package.json is Go, since
  // package.json comes after the other manifests.
  static constexpr std::array<std::pair<std::string_view, ScaffoldStack>, 9> kManifests = {{
      {"Cargo.toml", ScaffoldStack::Rust},
      {"go.mod", ScaffoldStack::Go},
      {"pyproject.toml", ScaffoldStack::Python},
      {"requirements.txt", ScaffoldStack::Python},
      {"package.json", ScaffoldStack::Node},
      // A standard-library Python app has no manifest: its entry tells.
      {"main.py", ScaffoldStack::Python},
      {"app.py", ScaffoldStack::Python},
      {"server.py", ScaffoldStack::Python},
      {"manage.py", ScaffoldStack::Python},
  }};
  for (const auto& [manifest, stack] : kManifests)
    if (is_plain_file(root / manifest)) return stack;
  return stack_from_words(architecture);
}

// Scans line by line without a TOML parser. Every view below points into manifest.bytes, so
// manifest has to outlive them.
std::string cargo_binary_name(const fs::path& root) {
  const files::RegularFileRead manifest = files::read_regular_file(root / "Cargo.toml", files::LinkPolicy::Refuse);
  if (manifest.outcome != files::ReadOutcome::Read) return "app";
  bool in_package = false;
  std::string_view rest = manifest.bytes;
  while (!rest.empty()) {
    // On a last line without a newline, find returns npos, and the minimum turns that into the
    // rest of the text. The clamp on the removal below likewise stops at the end.
    const std::size_t cut = std::min(rest.find('\n'), rest.size());
    const std::string_view line = text::trim(rest.substr(0, cut));
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    if (line.starts_with("[")) {
      // Any other header ends the section, so a "name" under [[bin]] or a dependency table is
      // ignored.
      in_package = line == "[package]";
      continue;
    }
    if (!in_package || line.size() < 4 || !line.starts_with("name")) continue;
    // For the line name = "api" this leaves = "api" with its leading blank, the loop drops the
    // sign and blanks, and strip_quotes yields api.
    std::string_view value = line.substr(4);
    while (!value.empty() && (value.front() == '=' || value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    value = strip_quotes(value);
    if (value.empty()) continue;
    // The first non-empty name settles it; an unacceptable one gives "app" and the scan does not
    // go on.
    return is_cargo_name(value) ? std::string(value) : "app";
  }
  return "app";
}

ProjectDatabase detect_database(const fs::path& root, std::string_view architecture) {
  const Dependencies deps = project_dependencies(root);
  if (const auto database = database_of(deps, root)) return *database;
  // A project with manifests that name no database keeps its data elsewhere
  // (in memory, in files); only a project with no manifest yet goes by its
  // design.
  return deps.any_manifest ? ProjectDatabase::None : database_from_words(architecture);
}

OpsProject describe_ops_project(const fs::path& root, std::string_view architecture) {
  OpsProject project;
  project.stack = detect_stack(root, architecture);
  const Dependencies deps = project_dependencies(root);
  project.database = detect_database(root, architecture);
  // The architecture text can add redis only while no manifest was read; jwt below has no such
  // fallback and stays false then.
  project.redis = names_any(deps, {"redis", "ioredis", "@upstash/redis", "aioredis", "github.com/redis/go-redis",
                                   "github.com/go-redis/redis"}) ||
                  (!deps.any_manifest && state::contains(text::to_lower_ascii(architecture), "redis"));
  project.jwt = names_any(deps, {"jsonwebtoken", "jose", "@nestjs/jwt", "passport-jwt", "express-jwt", "pyjwt",
                                 "python-jose", "djangorestframework-simplejwt", "github.com/golang-jwt/jwt"});
  const auto sources = backend_sources(root);
  // A port found in the code beats the stack's default.
  project.port = listening_port(sources).value_or(default_port(project.stack));
  project.health_path = health_route(root);
  switch (project.stack) {
    case ScaffoldStack::Node:
    case ScaffoldStack::Other:
      // Other means the root has no package.json that is a regular file, so for it only the common
      // entry files can match.
      project.start = node_start(root);
      break;
    case ScaffoldStack::Python:
      project.start = python_start(root, sources, project.port);
      // With both files present, requirements.txt is the one recorded.
      if (is_plain_file(root / "requirements.txt")) project.python_requirements = "requirements.txt";
      else if (is_plain_file(root / "pyproject.toml")) project.python_requirements = "pyproject.toml";
      break;
    case ScaffoldStack::Go:
      project.go_package = go_main_package(sources);
      project.start = {"/app/server"};
      break;
    case ScaffoldStack::Rust:
      project.binary = cargo_binary_name(root);
      // Reuses the name found just above, so the command and the binary field cannot differ.
      project.start = {project.binary};
      break;
  }
  return project;
}

}  // namespace tolvar::agent::quality
