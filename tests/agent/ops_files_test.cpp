// Generated deployment files, the first migration and the ops-artifacts check.

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/quality/first_migration.hpp"
#include "agent/quality/gate_checks.hpp"
#include "agent/quality/ops_files.hpp"
#include "contract/infer.hpp"
#include "governance/secrets.hpp"
#include "platform/fd.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Splits at newlines without adding an empty last line: "a\nb\n" gives a and b. When no newline is
// left, find() returns npos, min() cuts it to the text size and start moves past the end, which
// stops the loop. Blank lines inside the text are kept, and an empty text gives an empty vector.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t cut = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, cut - start));
    start = cut + 1;
  }
  return lines;
}

// Compares whole lines, so indentation and trailing characters count. That makes it stricter than
// find(), which would also accept a longer line.
bool has_line(std::string_view text, std::string_view line) {
  const auto lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Sets nothing but the path; the other fields of each endpoint keep their defaults.
std::vector<contract::ApiEndpoint> endpoints_at(std::initializer_list<std::string_view> paths) {
  std::vector<contract::ApiEndpoint> out;
  for (std::string_view path : paths) {
    contract::ApiEndpoint endpoint;
    endpoint.path = std::string(path);
    out.push_back(endpoint);
  }
  return out;
}

// The slug is part of file names: the tests write output/shop-architecture.md to match it, so
// changing it here would cut the check off from those documents.
GateInputs inputs_for(const fs::path& root, std::string requirement = "") {
  GateInputs inputs;
  inputs.root = root;
  inputs.slug = "shop";
  inputs.requirement = std::move(requirement);
  return inputs;
}

// A program run to its end: exit code and standard error.
struct RunResult {
  int code = -1;
  std::string err;
};

// Runs the program to its end and collects standard error, while standard output is discarded. A
// program that can't be started raises SpawnError, which this function lets through to the caller.
RunResult run(std::string program, std::vector<std::string> args, std::optional<fs::path> cwd = std::nullopt) {
  platform::SpawnOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.cwd = std::move(cwd);
  options.stdout_mode = platform::Stdio::Null;
  platform::Child child = platform::Child::spawn(options);
  RunResult result;
  char buffer[4096];
  // The pipe is drained before wait(): a child that fills the pipe would block on its write while
  // the parent waited for it to exit. The loop ends when read_some() returns zero or less.
  for (ssize_t n; (n = platform::read_some(child.stderr_pipe().get(), buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<std::size_t>(n));
  result.code = child.wait();
  return result;
}

// False covers two situations: python3 can't be started, which throws, or it starts but the import
// fails, which gives a nonzero exit code.
bool python_with_yaml() {
  try {
    return run("python3", {"-c", "import yaml"}).code == 0;
  } catch (const platform::SpawnError&) {
    return false;
  }
}

// ---- Stack detection and templates -------------------------------------

TEST(OpsStack, ManifestsFirstThenArchitectureWords) {
  struct Case {
    std::vector<std::string> manifests;
    std::string architecture;
    ScaffoldStack stack;
  };
  // Manifests beat the architecture text: requirements.txt next to "Rust" is Python. Among
  // manifests Cargo.toml beats package.json, and go.mod beats requirements.txt. Without a
  // manifest, stack names must stand as words of their own, so "trust", "expressive" and "nodes"
  // select nothing, and a Python service with a React UI is Python.
  const Case cases[] = {
      {{"Cargo.toml", "package.json"}, "", ScaffoldStack::Rust},
      {{"go.mod", "requirements.txt"}, "", ScaffoldStack::Go},
      {{"requirements.txt"}, "Rust", ScaffoldStack::Python},
      {{"package.json"}, "django", ScaffoldStack::Node},
      {{}, "Backend: FastAPI", ScaffoldStack::Python},
      {{}, "python service with a react UI", ScaffoldStack::Python},
      {{}, "we build trust", ScaffoldStack::Other},
      {{}, "Written in Go with chi", ScaffoldStack::Go},
      {{}, "A Go service behind nginx", ScaffoldStack::Go},
      {{}, "golang 1.22", ScaffoldStack::Go},
      // Everyday words are no stack: a plan that says "go" is not a Go project.
      {{}, "Go live with one click; users go to the dashboard.", ScaffoldStack::Other},
      {{}, "Ready to go. Let's go build it", ScaffoldStack::Other},
      {{}, "expressive copy, nodes of a graph", ScaffoldStack::Other},
      {{}, "Stack: Node.js + Express.", ScaffoldStack::Node},
      {{}, "Next.js frontend", ScaffoldStack::Node},
      {{}, "", ScaffoldStack::Other},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The content is a dummy, because the presence of the manifest is enough for the detection.
    for (const std::string& manifest : c.manifests) write_file(dir.path() / manifest, "x");
    EXPECT_EQ(detect_stack(dir.path(), c.architecture), c.stack) << c.architecture;
  }
}

TEST(OpsStack, ManifestThatIsALinkOrADirectoryIsAbsent) {
  TempDir dir;
  write_file(dir.path() / "elsewhere.toml", "[package]\nname = \"x\"\n");
  // The link leads to a valid manifest with the name "x". Both functions must ignore it: the stack
  // stays Other and the binary name falls back to "app".
  fs::create_symlink(dir.path() / "elsewhere.toml", dir.path() / "Cargo.toml");
  fs::create_directory(dir.path() / "go.mod");
  EXPECT_EQ(detect_stack(dir.path(), ""), ScaffoldStack::Other);
  EXPECT_EQ(cargo_binary_name(dir.path()), "app");
}

TEST(OpsStack, CargoBinaryName) {
  struct Case {
    const char* manifest;
    const char* name;
  };
  // A name counts only inside [package], so those under [dependencies] and [workspace] are passed
  // over. Indentation, missing spaces around the equals sign and single quotes are accepted. Where
  // no usable name is found, the answer is "app".
  const Case cases[] = {
      {"[package]\nname = \"api-server\"\nversion = \"0.1.0\"\n", "api-server"},
      {"[dependencies]\nname = \"dep\"\n[package]\n  name='svc'\n", "svc"},
      {"[workspace]\nmembers = [\"a\"]\nname = \"ws\"\n", "app"},
      {"[package]\nversion = \"1\"\n", "app"},
      // Not a name cargo would accept: kept out of the Dockerfile.
      {"[package]\nname = \"x /etc/passwd\"\n", "app"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.path() / "Cargo.toml", c.manifest);
    EXPECT_EQ(cargo_binary_name(dir.path()), c.name) << c.manifest;
  }
  TempDir empty;
  EXPECT_EQ(cargo_binary_name(empty.path()), "app");
}

// Fills the fields that most template tests vary. Database, redis, jwt, binary and the
// language-specific fields keep the defaults of OpsProject until a test sets them.
OpsProject project_of(ScaffoldStack stack, std::vector<std::string> start = {}, std::string health = "",
                      std::uint16_t port = 3000) {
  OpsProject project;
  project.stack = stack;
  project.start = std::move(start);
  project.health_path = std::move(health);
  project.port = port;
  return project;
}

TEST(OpsTemplates, DockerfilesPerStack) {
  struct Case {
    OpsProject project;
    const char* from;
    const char* last;
    bool health;
  };
  OpsProject rust = project_of(ScaffoldStack::Rust, {"app"}, "/health", 8080);
  OpsProject go = project_of(ScaffoldStack::Go, {"/app/server"}, "", 8080);
  go.go_package = "./cmd/server";
  OpsProject python = project_of(ScaffoldStack::Python, {"uvicorn", "app.main:app", "--host", "0.0.0.0", "--port", "8000"},
                                 "/health", 8000);
  python.python_requirements = "requirements.txt";
  // Each case gives the builder line, the closing CMD line and whether a health check is expected.
  // The flag is true exactly where project_of() got a health path. Stack Other has no start
  // command of its own and falls back to the Node image with npm start.
  const Case cases[] = {
      {project_of(ScaffoldStack::Node, {"npm", "start"}, "/api/health"), "FROM ${NODE_BASE} AS builder",
       "CMD [\"npm\", \"start\"]", true},
      {project_of(ScaffoldStack::Node, {"node", "server/index.js"}, "", 4000), "FROM ${NODE_BASE} AS builder",
       "CMD [\"node\", \"server/index.js\"]", false},
      {project_of(ScaffoldStack::Other), "FROM ${NODE_BASE} AS builder", "CMD [\"npm\", \"start\"]", false},
      {rust, "FROM rust:1.87-slim AS builder", "CMD [\"app\"]", true},
      {python, "FROM python:3.12-slim AS builder",
       "CMD [\"uvicorn\", \"app.main:app\", \"--host\", \"0.0.0.0\", \"--port\", \"8000\"]", true},
      {go, "FROM golang:1.22-alpine AS builder", "CMD [\"/app/server\"]", false},
  };
  for (const Case& c : cases) {
    const std::string text = render_dockerfile(c.project);
    const auto lines = lines_of(text);
    // Must stop the test here, because back() on an empty vector further down would be undefined
    // behaviour.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_TRUE(text.starts_with("# Generated by Tolvar"));
    EXPECT_TRUE(has_line(text, c.from)) << text;
    // CMD has to be the last line, so anything appended to a template after it fails here.
    EXPECT_EQ(lines.back(), c.last);
    EXPECT_TRUE(has_line(text, "EXPOSE " + std::to_string(c.project.port))) << text;
    // Checks both directions: a project with a health path needs this line, and one without must
    // not have it.
    EXPECT_EQ(has_line(text, "HEALTHCHECK --interval=30s --timeout=3s --retries=3 \\"), c.health) << text;
    if (c.health) {
      EXPECT_NE(text.find("http://127.0.0.1:" + std::to_string(c.project.port) + c.project.health_path),
                std::string::npos)
          << text;
    }
    // The project is copied whole: no folder it may lack is named.
    for (const char* folder : {"/app/public", "/app/src", "/app/dist", "./public", "./src", "./dist"})
      EXPECT_EQ(text.find(folder), std::string::npos) << folder << "\n" << text;
  }
  // The package path is handed to the build as it stands, and the output goes to /app/server, the
  // path that the start command in this test names.
  EXPECT_TRUE(has_line(render_dockerfile(go), "RUN CGO_ENABLED=0 go build -o /app/server ./cmd/server"));
  EXPECT_TRUE(has_line(render_dockerfile(python), "COPY requirements.txt ."));
  // A Python image has no wget: its health check asks Python.
  EXPECT_NE(render_dockerfile(python).find("CMD python -c \"import urllib.request; urllib.request.urlopen("
                                           "'http://127.0.0.1:8000/health')\" || exit 1"),
            std::string::npos);
}

TEST(OpsTemplates, RustDockerfileCarriesTheBinaryName) {
  OpsProject rust = project_of(ScaffoldStack::Rust, {"api-server"});
  rust.binary = "api-server";
  const std::string text = render_dockerfile(rust);
  // The binary name has to agree in three places: the build output that is copied, its target
  // under /usr/local/bin and the CMD line. A mismatch would give an image that builds but can't
  // start.
  EXPECT_TRUE(has_line(text, "COPY --from=builder /app/target/release/api-server /usr/local/bin/api-server"));
  EXPECT_TRUE(has_line(text, "CMD [\"api-server\"]"));
  EXPECT_TRUE(has_line(text, "RUN groupadd -r app && useradd -r -g app app"));
  // Counter-check that the name comes from the project and is not fixed in the template.
  EXPECT_EQ(render_dockerfile(project_of(ScaffoldStack::Rust, {"app"})).find("api-server"), std::string::npos);
}

TEST(OpsTemplates, CiStepsPerStack) {
  const std::string other = render_ci_workflow(ScaffoldStack::Other);
  EXPECT_TRUE(has_line(other, "      - run: npm ci || true"));
  EXPECT_TRUE(has_line(other, "      - run: npm test --if-present"));
  const std::string rust = render_ci_workflow(ScaffoldStack::Rust);
  EXPECT_TRUE(has_line(rust, "      - run: cargo clippy --all-targets -- -D warnings"));
  // The count is a frame of 19 lines common to the stacks plus two stack-specific parts: 24 for
  // Rust and 26 for Node. A line added to the frame changes both sums, one added to a stack only
  // its own.
  EXPECT_EQ(lines_of(rust).size(), 19U + 2U + 3U);
  const std::string node = render_ci_workflow(ScaffoldStack::Node);
  EXPECT_TRUE(has_line(node, "      - run: npm test"));
  EXPECT_EQ(lines_of(node).size(), 19U + 5U + 2U);
}

TEST(OpsTemplates, EnvExampleNamesOnlyWhatTheProjectUses) {
  const std::string bare = render_env_example(project_of(ScaffoldStack::Other, {}, "", 4000), 0);
  // Compared as a whole, so nothing extra can slip in: zero endpoints give no closing contract
  // line, and stack Other gets no runtime variable such as NODE_ENV or RUST_LOG.
  EXPECT_EQ(bare, "# Generated by Tolvar — copy to .env and fill in real values.\n\n# Server\nPORT=4000\n");

  OpsProject node = project_of(ScaffoldStack::Node);
  node.database = ProjectDatabase::Postgres;
  node.redis = true;
  node.jwt = true;
  const std::string full = render_env_example(node, 5);
  EXPECT_TRUE(has_line(full, "DATABASE_URL=postgresql://app:" + std::string(kLocalDbPassword) + "@localhost:5432/app"));
  EXPECT_TRUE(has_line(full, "REDIS_URL=redis://localhost:6379"));
  EXPECT_TRUE(has_line(full, "JWT_SECRET=swap-this-for-your-own-key"));
  EXPECT_TRUE(has_line(full, "NODE_ENV=development"));
  // The number is the second argument of render_env_example(), and this comment has to close the
  // file.
  EXPECT_TRUE(full.ends_with(
      "\n# 5 API endpoints declared in .tolvar/contracts/openapi.yaml (review) / openapi.json (codegen)\n"));
  // The same stack without the three settings: the variables must follow the project's settings,
  // not its language.
  for (const char* absent : {"DATABASE_URL", "REDIS_URL", "JWT_SECRET", "SMTP_URL"})
    EXPECT_EQ(render_env_example(project_of(ScaffoldStack::Node), 0).find(absent), std::string::npos) << absent;
  EXPECT_TRUE(has_line(render_env_example(project_of(ScaffoldStack::Rust), 0), "RUST_LOG=info"));
}

// The compose password and the environment example share one default, and
// our own secret check accepts every generated file.
TEST(OpsTemplates, GeneratedFilesPassTheSecretCheck) {
  OpsProject postgres = project_of(ScaffoldStack::Node);
  postgres.database = ProjectDatabase::Postgres;
  postgres.redis = true;
  const std::string compose = render_compose_file(postgres);
  EXPECT_TRUE(has_line(compose, "      POSTGRES_PASSWORD: ${POSTGRES_PASSWORD:-" + std::string(kLocalDbPassword) + "}"));
  EXPECT_TRUE(has_line(compose, "      - DATABASE_URL=postgresql://app:${POSTGRES_PASSWORD:-" +
                                    std::string(kLocalDbPassword) + "}@db:5432/app"));
  // Two routes to the files are checked: one from a finished project description with PostgreSQL
  // and Redis, the other from an empty directory that the renderer has to examine itself.
  std::vector<OpsArtifact> artifacts = render_ops_artifacts(postgres, endpoints_at({"/api/orders"}));
  TempDir dir;
  for (const OpsArtifact& artifact : render_ops_artifacts(dir.path(), "", endpoints_at({"/api/orders"})))
    artifacts.push_back(artifact);
  for (const OpsArtifact& artifact : artifacts) {
    const governance::Decision d = governance::check_hardcoded_secret(artifact.path.string(), artifact.content);
    EXPECT_FALSE(d.fired) << artifact.path << ": " << d.message;
  }
}

TEST(OpsTemplates, ComposeHasOnlyTheServicesTheProjectUses) {
  const std::string alone = render_compose_file(project_of(ScaffoldStack::Node, {}, "", 4000));
  EXPECT_TRUE(alone.starts_with("# Generated by Tolvar — the app for local runs.\n"));
  // The project's port stands on both sides of the mapping, so host and container use the same
  // number.
  EXPECT_TRUE(has_line(alone, "      - \"4000:4000\""));
  // Without a database or cache the traces of them must go too: a depends_on or volumes section
  // left behind would refer to services that the file does not define.
  for (const char* absent : {"postgres", "redis", "DATABASE_URL", "depends_on", "volumes"})
    EXPECT_EQ(alone.find(absent), std::string::npos) << absent << "\n" << alone;
  OpsProject mongo = project_of(ScaffoldStack::Python, {}, "", 8000);
  mongo.database = ProjectDatabase::Mongo;
  const std::string with_mongo = render_compose_file(mongo);
  EXPECT_TRUE(has_line(with_mongo, "    image: mongo:7"));
  EXPECT_EQ(with_mongo.find("postgres"), std::string::npos);
  EXPECT_EQ(with_mongo.find("redis"), std::string::npos);
}

// ---- The first migration -------------------------------------------------

TEST(FirstMigration, TableNamesFromPaths) {
  struct Case {
    std::vector<contract::ApiEndpoint> endpoints;
    std::vector<std::string> names;
  };
  // A path gives at most one table, named after its first resource: version prefixes and
  // parameters are skipped, and "comments" below a task adds nothing. Paths for login, health and
  // the current user name no table. Hyphens become underscores, so order-items and order_items are
  // one table. Segments that start with a digit or contain a semicolon are dropped.
  const Case cases[] = {
      // Only the tables the contract names: none is added.
      {endpoints_at({}), {}},
      {endpoints_at({"/api/v1/products/:id", "/api/products"}), {"products"}},
      {endpoints_at({"/api/auth/login", "/health", "/api/me"}), {}},
      {endpoints_at({"/api/Products"}), {"Products"}},
      {endpoints_at({"/api/order-items", "/api/{id}", "/api/order_items"}), {"order_items"}},
      {endpoints_at({"/api/2fa", "/api/x;drop", "/api/tasks/:id/comments"}), {"tasks"}},
      // PostgreSQL folds case: one table, the first spelling kept.
      {endpoints_at({"/api/Users", "/api/Tags", "/api/tags", "/api/users"}), {"Users", "Tags"}},
  };
  for (const Case& c : cases) EXPECT_EQ(schema_table_names(c.endpoints), c.names);
}

TEST(FirstMigration, ReferencedTables) {
  // The column name without its _id suffix is turned into a plural: category becomes categories
  // and team becomes teams, while posts already is one. assignee_id is a special case, as it
  // points to users and not to a table of its own name.
  EXPECT_EQ(referenced_table("user_id"), "users");
  EXPECT_EQ(referenced_table("assignee_id"), "users");
  EXPECT_EQ(referenced_table("category_id"), "categories");
  EXPECT_EQ(referenced_table("team_id"), "teams");
  EXPECT_EQ(referenced_table("posts_id"), "posts");
}

TEST(FirstMigration, NoTableTheContractLacks) {
  // With no endpoints only the two header comments and a blank line remain, still a file that can
  // be applied.
  const std::string empty = render_initial_sql_schema({});
  EXPECT_EQ(empty, "-- Generated by Tolvar from the OpenAPI contract.\n"
                   "-- Initial schema. Adjust types/constraints to match your ORM.\n\n");
  // Orders reference users, which the contract does not name: a plain column, no users table.
  const std::string orders = render_initial_sql_schema(endpoints_at({"/api/orders"}));
  EXPECT_EQ(orders.find("CREATE TABLE IF NOT EXISTS users"), std::string::npos);
  EXPECT_EQ(orders.find("ALTER TABLE users"), std::string::npos);
  EXPECT_TRUE(has_line(orders, "  user_id UUID,"));

  const std::string users = render_initial_sql_schema(endpoints_at({"/api/users/:id"}));
  // Pins the start of the file, so id and email must be the first columns of users, in this order.
  EXPECT_TRUE(users.starts_with("-- Generated by Tolvar from the OpenAPI contract.\n"
                                "-- Initial schema. Adjust types/constraints to match your ORM.\n\n"
                                "CREATE TABLE IF NOT EXISTS users (\n"
                                "  id UUID PRIMARY KEY DEFAULT gen_random_uuid(),\n"
                                "  email TEXT NOT NULL,\n"));
  EXPECT_TRUE(has_line(users, "CREATE UNIQUE INDEX IF NOT EXISTS uq_users_email ON users(email);"));
  EXPECT_EQ(users.find("idx_users_status"), std::string::npos);
  // The role column arrives in its own statement at the very end. IF NOT EXISTS lets that
  // statement run again on a table that already has the column.
  EXPECT_TRUE(users.ends_with("ALTER TABLE users ADD COLUMN IF NOT EXISTS role TEXT NOT NULL DEFAULT 'user';\n"));
}

TEST(FirstMigration, ColumnsAndIndexes) {
  const std::string sql =
      render_initial_sql_schema(
          endpoints_at({"/api/products", "/api/Widgets", "/api/orders", "/api/categories", "/api/users"}));
  // users and categories are both in the contract here, so the columns that point to them become
  // real foreign keys. The same user_id is a plain column when users is missing.
  EXPECT_TRUE(has_line(sql, "  user_id UUID REFERENCES users(id) ON DELETE SET NULL,"));
  EXPECT_TRUE(has_line(sql, "CREATE INDEX IF NOT EXISTS idx_orders_user_id ON orders(user_id);"));
  EXPECT_TRUE(has_line(sql, "  parent_id UUID NOT NULL,"));
  EXPECT_EQ(sql.find("idx_categories_parent_id"), std::string::npos);
  // The space before the comma is part of the rendered line and has to stay here, because
  // has_line() compares exactly.
  EXPECT_TRUE(has_line(sql, "  stock INTEGER ,"));
  EXPECT_TRUE(has_line(sql, "  category_id UUID REFERENCES categories(id) ON DELETE SET NULL,"));
  EXPECT_TRUE(has_line(sql, "CREATE TABLE IF NOT EXISTS Widgets ("));
  EXPECT_TRUE(has_line(sql, "  description TEXT NOT NULL,"));
  // The spelling from the path is kept in the table name and in the index name alike.
  EXPECT_TRUE(has_line(sql, "CREATE INDEX IF NOT EXISTS idx_Widgets_status ON Widgets(status);"));
}

// The " (" after the name keeps a search for "order" from matching "orders". An absent table gives
// npos, the largest value of its type, which matters wherever positions are compared.
std::size_t position_of(std::string_view sql, std::string_view table) {
  return sql.find("CREATE TABLE IF NOT EXISTS " + std::string(table) + " (");
}

TEST(FirstMigration, ReferencedTablesComeFirst) {
  // In byte order "members" < "orders" < "teams" < "users", yet members
  // needs teams and users, and orders needs users.
  const std::string sql =
      render_initial_sql_schema(endpoints_at({"/api/orders", "/api/members", "/api/teams", "/api/users"}));
  EXPECT_LT(position_of(sql, "users"), position_of(sql, "teams"));
  EXPECT_LT(position_of(sql, "teams"), position_of(sql, "members"));
  EXPECT_LT(position_of(sql, "members"), position_of(sql, "orders"));
  // Completes the chain above. A missing orders table would be at npos and would satisfy the last
  // comparison; once orders is known to exist, each table before it has a smaller position and so
  // exists as well.
  EXPECT_NE(position_of(sql, "orders"), std::string::npos);
  // The index lines follow the same order.
  EXPECT_LT(sql.find("idx_teams_owner_id"), sql.find("idx_members_team_id"));
}

TEST(FirstMigration, ReferenceToATableNotCreatedIsAPlainColumn) {
  const std::string sql = render_initial_sql_schema(endpoints_at({"/api/comments", "/api/posts"}));
  // posts is in the contract and becomes a foreign key, while articles is not and leaves a bare
  // UUID column. The index is created for that column all the same.
  EXPECT_TRUE(has_line(sql, "  post_id UUID REFERENCES posts(id) ON DELETE SET NULL,"));
  EXPECT_TRUE(has_line(sql, "  article_id UUID,"));
  EXPECT_TRUE(has_line(sql, "CREATE INDEX IF NOT EXISTS idx_comments_article_id ON comments(article_id);"));
  // By name comments would come first; the reference to posts turns the order around, since
  // PostgreSQL needs the target table to exist when the foreign key is declared.
  EXPECT_LT(position_of(sql, "posts"), position_of(sql, "comments"));
}

TEST(FirstMigration, ReservedWordsAreQuoted) {
  const std::string sql = render_initial_sql_schema(endpoints_at({"/api/order/:id", "/api/user/me"}));
  // order and user are keywords in PostgreSQL and can't name a table unquoted. The index name
  // idx_order_status is an ordinary identifier, so only the table name in that line carries
  // quotes.
  EXPECT_TRUE(has_line(sql, "CREATE TABLE IF NOT EXISTS \"order\" ("));
  EXPECT_TRUE(has_line(sql, "CREATE TABLE IF NOT EXISTS \"user\" ("));
  EXPECT_TRUE(has_line(sql, "CREATE INDEX IF NOT EXISTS idx_order_status ON \"order\"(status);"));
}

// ---- Writing and the check ---------------------------------------------

const std::vector<fs::path> kArtifactPaths = {"Dockerfile", "docker-compose.yml", ".env.example",
                                              "migrations/0001_init.sql", ".github/workflows/ci.yml"};

// The architecture of a new project that keeps its data in PostgreSQL.
constexpr const char* kPostgresArchitecture =
    "# Architecture\n\nData lives in PostgreSQL.\n\n| Method | Path | Description |\n|---|---|---|\n"
    "| GET | /api/orders | List orders |\n";

TEST(OpsArtifacts, FreshProjectScoresFull) {
  TempDir dir;
  // The document does two jobs: its mention of PostgreSQL is what makes a migration due, and its
  // endpoint table supplies orders.
  write_file(dir.path() / "output" / "shop-architecture.md", kPostgresArchitecture);
  const QualityCheck check = ops_artifacts_check(inputs_for(dir.path(), "an online shop with products"));
  EXPECT_EQ(check.name, "Ops artifacts present");
  EXPECT_EQ(check.category, "delivery");
  EXPECT_EQ(check.description, "Dockerfile + CI + migrations + .env generated with real content");
  EXPECT_FLOAT_EQ(check.weight, 2.0F);
  EXPECT_EQ(check_status_name(check.status), "passed");
  EXPECT_EQ(check.score, 100U);
  // Five files are written but four are counted: docker-compose.yml takes no part in the score.
  // Without a database the migration drops out too, and the total is 3 in the tests further down.
  EXPECT_EQ(check.details, "All 4 ops artifacts present with valid content");
  for (const fs::path& path : kArtifactPaths) EXPECT_TRUE(fs::is_regular_file(dir.path() / path)) << path;
  const std::string sql = read_file(dir.path() / "migrations" / "0001_init.sql");
  // orders comes from the architecture table, products from the requirement text, so both sources
  // feed the migration.
  EXPECT_NE(position_of(sql, "orders"), std::string::npos);
  EXPECT_NE(position_of(sql, "products"), std::string::npos);
  // No temporary file is left beside the written ones.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(OpsArtifacts, SecondGenerationChangesNothing) {
  TempDir dir;
  write_file(dir.path() / "output" / "shop-architecture.md", kPostgresArchitecture);
  ops_artifacts_check(inputs_for(dir.path(), "a blog with posts"));
  // Makes sure that the first run really produced the migration before its content is recorded for
  // the comparison.
  ASSERT_TRUE(fs::is_regular_file(dir.path() / "migrations" / "0001_init.sql"));
  std::vector<std::string> before;
  for (const fs::path& path : kArtifactPaths) before.push_back(read_file(dir.path() / path));
  // The project now looks like another stack; its files stay its own.
  write_file(dir.path() / "Cargo.toml", "[package]\nname = \"svc\"\n");
  // Both the manifest and the requirement have changed since the first run, so a file that was
  // rendered again would differ from the recorded bytes. The score stays at 100 because the
  // existing files are still valid.
  const QualityCheck again = ops_artifacts_check(inputs_for(dir.path(), "a shop with orders and payments"));
  EXPECT_EQ(again.score, 100U);
  for (std::size_t i = 0; i < kArtifactPaths.size(); ++i)
    EXPECT_EQ(read_file(dir.path() / kArtifactPaths[i]), before[i]) << kArtifactPaths[i];
}

TEST(OpsArtifacts, ExistingFilesAreJudgedNotReplaced) {
  TempDir dir;
  write_file(dir.path() / "output" / "shop-architecture.md", kPostgresArchitecture);
  // A Dockerfile without a FROM line is reported as a stub, as is the .env.example below that
  // holds nothing but white space. Neither may be replaced, even though a generated version would
  // score better.
  write_file(dir.path() / "Dockerfile", "# hand-written, no base image yet\n");
  write_file(dir.path() / ".env.example", "   \n");
  // This short workflow passes because it has a jobs section. The same file with only its name
  // line is judged a stub in the adopted-repository test.
  write_file(dir.path() / ".github" / "workflows" / "ci.yml", "name: mine\njobs:\n  x: {}\n");
  const QualityCheck check = ops_artifacts_check(inputs_for(dir.path()));
  EXPECT_EQ(read_file(dir.path() / "Dockerfile"), "# hand-written, no base image yet\n");
  EXPECT_EQ(read_file(dir.path() / ".env.example"), "   \n");
  EXPECT_EQ(read_file(dir.path() / ".github" / "workflows" / "ci.yml"), "name: mine\njobs:\n  x: {}\n");
  EXPECT_EQ(check_status_name(check.status), "warning");
  // The workflow and the newly generated migration are valid, the two stubs are not: 2 of 4 gives
  // 50, which is a warning, whereas 1 of 3 gives 33 and fails in the next test.
  EXPECT_EQ(check.score, 50U);
  EXPECT_EQ(check.details, "2/4 valid; Dockerfile: stub, .env.example: stub");
}

TEST(OpsArtifacts, NothingIsWrittenThroughALink) {
  TempDir dir;
  TempDir outside;
  const fs::path root = dir.path() / "project";
  fs::create_directories(root);
  write_file(outside.path() / "victim", "FROM scratch\n");
  // A link to an existing file: following it would overwrite the victim, whose content is compared
  // afterwards.
  fs::create_symlink(outside.path() / "victim", root / "Dockerfile");
  // Opening this link for writing would create the target outside the project, so a plain test for
  // an existing file would not be enough.
  fs::create_symlink(outside.path() / "absent", root / ".env.example");  // dangling
  // Here the parent folder is the link and not the file itself, as with .github/workflows below.
  // Looking only at the last part of a path would miss both.
  fs::create_symlink(outside.path(), root / "migrations");
  fs::create_directories(outside.path() / "workflows");
  fs::create_directories(root / ".github");
  fs::create_symlink(outside.path() / "workflows", root / ".github" / "workflows");

  const auto written = write_ops_artifacts(root, render_ops_artifacts(root, "", {}));
  // docker-compose.yml is the one path with no link at the file or above it, so it has to be the
  // only one reported as written.
  EXPECT_EQ(written, std::vector<fs::path>{root / "docker-compose.yml"});
  EXPECT_EQ(read_file(outside.path() / "victim"), "FROM scratch\n");
  EXPECT_FALSE(fs::exists(outside.path() / "absent"));
  EXPECT_FALSE(fs::exists(outside.path() / "0001_init.sql"));
  EXPECT_TRUE(fs::is_empty(outside.path() / "workflows"));

  const QualityCheck check = judge_ops_artifacts(root);
  EXPECT_EQ(check_status_name(check.status), "failed");
  // One valid file out of three gives 33. The victim has a FROM line, so the Dockerfile counts as
  // valid when it is read through the link: the ban on links holds for writing, not for judging.
  EXPECT_EQ(check.score, 33U);  // the linked Dockerfile is judged as it stands
  // Nothing says this project keeps a database: no migration is asked of it.
  EXPECT_EQ(check.details, "1/3 valid; .github/workflows/ci.yml: missing, .env.example: missing");
}

TEST(OpsArtifacts, UnwritableRootReportsEveryFileMissing) {
  // The superuser may write despite the missing permission, so the files would appear and the
  // expectations below would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const QualityCheck check = ops_artifacts_check(inputs_for(dir.path()));
  // Write permission has to come back before the test ends, or the temporary directory could not
  // be emptied.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(check_status_name(check.status), "failed");
  EXPECT_EQ(check.score, 0U);
  EXPECT_EQ(check.details, "0/3 valid; Dockerfile: missing, .github/workflows/ci.yml: missing, .env.example: missing");
}

// An in-memory Express API whose server lives in server/: files that fit it,
// and nothing that speaks of a database, a cache or folders it lacks.
TEST(OpsArtifacts, FilesFollowWhatTheProjectIs) {
  TempDir dir;
  const fs::path root = dir.path();
  // No database driver, cache client or start script is listed. What can't be read from this
  // manifest, such as the start file, port and health path, has to come from server/index.js.
  write_file(root / "package.json", R"({"name": "shop", "dependencies": {"express": "4", "react": "18"}})");
  write_file(root / "server/index.js",
             "const express = require('express');\nconst app = express();\nconst orders = {};\n"
             "app.get('/api/health', (req, res) => res.json({ ok: true }));\n"
             "app.get('/api/orders/:id', (req, res) => res.json(orders[req.params.id]));\n"
             "app.listen(process.env.PORT || 4000);\n");
  write_file(root / "client/src/App.jsx", "export default () => null;\n");
  write_file(root / "output/shop-architecture.md", "| Method | Path |\n|---|---|\n| GET | /api/orders/:id |\n");

  // The requirement talks of users and products, but the code keeps its orders in a plain object.
  // Words alone must not bring in a migration, so the check counts three files instead of four.
  const QualityCheck check = ops_artifacts_check(inputs_for(root, "an online shop with users and products"));
  EXPECT_EQ(check_status_name(check.status), "passed") << check.details;
  EXPECT_EQ(check.details, "All 3 ops artifacts present with valid content");
  EXPECT_FALSE(fs::exists(root / "migrations")) << "no database, no migration";

  const std::string dockerfile = read_file(root / "Dockerfile");
  // With no start script in package.json the server file is started directly, by the path at which
  // it was found.
  EXPECT_TRUE(has_line(dockerfile, "CMD [\"node\", \"server/index.js\"]")) << dockerfile;
  // 4000 is the fallback in the listen call, and the health check has to use the same port
  // together with the route found in the code.
  EXPECT_TRUE(has_line(dockerfile, "EXPOSE 4000")) << dockerfile;
  EXPECT_NE(dockerfile.find("http://127.0.0.1:4000/api/health"), std::string::npos) << dockerfile;
  // Every folder a COPY names is one the project has.
  for (const std::string& line : lines_of(dockerfile)) {
    if (!line.starts_with("COPY ")) continue;
    EXPECT_TRUE(line == "COPY package*.json ./" || line == "COPY . ." ||
                line == "COPY --from=builder --chown=app:app /app ./")
        << line;
  }
  const std::string compose = read_file(root / "docker-compose.yml");
  const std::string env = read_file(root / ".env.example");
  for (const char* absent : {"postgres", "redis", "DATABASE_URL", "JWT_SECRET"}) {
    EXPECT_EQ(compose.find(absent), std::string::npos) << absent << "\n" << compose;
    EXPECT_EQ(env.find(absent), std::string::npos) << absent << "\n" << env;
  }
}

TEST(OpsArtifacts, AMigrationHoldsOnlyTheContractsTables) {
  TempDir dir;
  // The pg dependency marks the project as one that uses PostgreSQL, although the architecture
  // document never mentions a database.
  write_file(dir.path() / "package.json", R"({"dependencies": {"express": "4", "pg": "8"}})");
  write_file(dir.path() / "output/shop-architecture.md",
             "| Method | Path |\n|---|---|\n| GET | /api/orders |\n| POST | /api/orders |\n");
  const QualityCheck check = ops_artifacts_check(inputs_for(dir.path()));
  // The fourth file is the migration, which counts here because of that dependency. The two
  // methods on /api/orders still describe a single table.
  EXPECT_EQ(check.details, "All 4 ops artifacts present with valid content");
  const std::string sql = read_file(dir.path() / "migrations/0001_init.sql");
  EXPECT_NE(position_of(sql, "orders"), std::string::npos);
  EXPECT_EQ(position_of(sql, "users"), std::string::npos);
  EXPECT_EQ(sql.find("ALTER TABLE users"), std::string::npos);
  EXPECT_TRUE(has_line(read_file(dir.path() / "docker-compose.yml"), "    image: postgres:16-alpine"));
}

// An adopted repository gets at gate evaluation only the files its run asks
// for; what it has of its own is judged, what it lacks is not demanded.
TEST(OpsArtifacts, AnAdoptedRepositoryGetsOnlyWhatItAsksFor) {
  TempDir dir;
  const fs::path root = dir.path();
  // The presence of this file marks the repository as adopted; without it the same project would
  // get the full set.
  write_file(root / ".tolvar/adopt.json", "{}");
  write_file(root / "package.json", R"({"scripts": {"start": "node server.js"}, "dependencies": {"express": "4"}})");
  write_file(root / "server.js", "app.get('/api/items', list);\napp.listen(3000);\n");

  const QualityCheck nothing = ops_artifacts_check(inputs_for(root, "add a wishlist page"));
  // With nothing asked for and nothing of its own there is nothing to judge, so the status is n/a
  // and not a failure.
  EXPECT_EQ(check_status_name(nothing.status), "n/a");
  EXPECT_EQ(nothing.details, "Adopted repository: no operations files were asked for, none generated");
  for (const fs::path& path : kArtifactPaths) EXPECT_FALSE(fs::exists(root / path)) << path;

  const QualityCheck asked = ops_artifacts_check(inputs_for(root, "containerize the app with a Dockerfile"));
  EXPECT_EQ(check_status_name(asked.status), "passed");
  // Only the requested file is counted, so the total is 1 and the missing workflow and environment
  // example do not lower the score.
  EXPECT_EQ(asked.details, "All 1 ops artifacts present with valid content");
  // package.json has a start script this time, so the image uses npm start instead of naming
  // server.js.
  EXPECT_TRUE(has_line(read_file(root / "Dockerfile"), "CMD [\"npm\", \"start\"]"));
  for (const char* path : {"docker-compose.yml", ".env.example", ".github/workflows/ci.yml"})
    EXPECT_FALSE(fs::exists(root / path)) << path;

  // Its own CI workflow is judged beside what was asked for.
  write_file(root / ".github/workflows/ci.yml", "name: mine\n");
  // This run asks for nothing, yet two files are judged: the Dockerfile left by the previous call,
  // which is valid, and the repository's workflow, which has no jobs section and is a stub.
  const QualityCheck own = ops_artifacts_check(inputs_for(root, "fix the cart total"));
  EXPECT_EQ(own.details, "1/2 valid; .github/workflows/ci.yml: stub");
}

TEST(OpsArtifacts, AskedForFilesByName) {
  // Asking for compose brings the Dockerfile along, while the CI and migration requests below give
  // exactly the files they name.
  EXPECT_EQ(ops_files_asked_for("Add a docker-compose setup"),
            (std::set<fs::path>{"Dockerfile", "docker-compose.yml"}));
  EXPECT_EQ(ops_files_asked_for("write the DB migration and a CI workflow"),
            (std::set<fs::path>{"migrations/0001_init.sql", ".github/workflows/ci.yml"}));
  EXPECT_EQ(ops_files_asked_for("document the environment variables in .env.example"),
            std::set<fs::path>{".env.example"});
  // Words that merely contain the names ask for nothing.
  EXPECT_TRUE(ops_files_asked_for("a decision log for the cinema's dockers union").empty());
}

TEST(OpsProjectFacts, EachStackStartsTheWayItStarts) {
  {
    TempDir dir;
    // The dependency list is the evidence: psycopg2-binary stands for PostgreSQL, also with its
    // suffix and version, and the redis line switches the cache on.
    write_file(dir.path() / "requirements.txt", "fastapi\nuvicorn\npsycopg2-binary==2.9\nredis\n");
    write_file(dir.path() / "app/main.py",
               "from fastapi import FastAPI\napp = FastAPI()\n@app.get(\"/healthz\")\ndef ok():\n    return {}\n");
    const OpsProject project = describe_ops_project(dir.path(), "");
    EXPECT_EQ(project.stack, ScaffoldStack::Python);
    EXPECT_EQ(project.database, ProjectDatabase::Postgres);
    EXPECT_TRUE(project.redis);
    // Nothing in app/main.py names a port, so this is the default for the stack. The start command
    // below has to carry the same number.
    EXPECT_EQ(project.port, 8000);
    EXPECT_EQ(project.health_path, "/healthz");
    EXPECT_EQ(project.start,
              (std::vector<std::string>{"uvicorn", "app.main:app", "--host", "0.0.0.0", "--port", "8000"}));
    EXPECT_EQ(project.python_requirements, "requirements.txt");
  }
  {
    TempDir dir;
    // The pgx module stands for PostgreSQL, and the folder of main.go becomes the package to
    // build. The port is read from the address string ":9090", which has no host part.
    write_file(dir.path() / "go.mod", "module example.com/svc\n\ngo 1.22\n\nrequire github.com/jackc/pgx/v5 v5.5.0\n");
    write_file(dir.path() / "cmd/server/main.go",
               "package main\n\nfunc main() {\n\thttp.ListenAndServe(\":9090\", mux)\n}\n");
    const OpsProject project = describe_ops_project(dir.path(), "PostgreSQL, Redis");
    EXPECT_EQ(project.stack, ScaffoldStack::Go);
    EXPECT_EQ(project.go_package, "./cmd/server");
    EXPECT_EQ(project.port, 9090);
    EXPECT_EQ(project.database, ProjectDatabase::Postgres);
    EXPECT_FALSE(project.redis);  // the design mentions it; the module does not use it
  }
  {
    TempDir dir;
    // mongoose stands for MongoDB and jsonwebtoken switches jwt on. There is no start script, so
    // the start command is node with the server file that was found.
    write_file(dir.path() / "package.json", R"({"dependencies": {"express": "4", "mongoose": "8", "jsonwebtoken": "9"}})");
    write_file(dir.path() / "src/server.js", "app.listen(5000);\n");
    const OpsProject project = describe_ops_project(dir.path(), "");
    EXPECT_EQ(project.database, ProjectDatabase::Mongo);
    EXPECT_TRUE(project.jwt);
    EXPECT_EQ(project.port, 5000);
    EXPECT_EQ(project.start, (std::vector<std::string>{"node", "src/server.js"}));
  }
  {
    TempDir dir;  // nothing built yet: the design speaks
    EXPECT_EQ(detect_database(dir.path(), "We store orders in PostgreSQL 16."), ProjectDatabase::Postgres);
    write_file(dir.path() / "package.json", R"({"dependencies": {"express": "4"}})");
    // As soon as a manifest exists it has the last word: it lists no database driver, so the same
    // sentence about PostgreSQL no longer counts.
    EXPECT_EQ(detect_database(dir.path(), "We store orders in PostgreSQL 16."), ProjectDatabase::None);
  }
}

// ---- The generated files with real tools ---------------------------------

TEST(OpsArtifactsTools, ComposeAndCiAreYaml) {
  if (!python_with_yaml()) GTEST_SKIP() << "python3 with the yaml module is not available";
  TempDir dir;
  OpsProject postgres = project_of(ScaffoldStack::Node);
  postgres.database = ProjectDatabase::Postgres;
  postgres.redis = true;
  write_file(dir.path() / "compose.yml", render_compose_file(postgres));
  // Parses the file as YAML instead of comparing text, so wrong indentation shows up as a wrong
  // structure. An assert that fails ends python with a nonzero code, and its message reaches the
  // test through standard error.
  const char* check_compose =
      "import sys,yaml; d=yaml.safe_load(open(sys.argv[1]));"
      "assert set(d['services'])=={'app','db','redis'};"
      "assert d['services']['db']['environment']['POSTGRES_PASSWORD']=='${POSTGRES_PASSWORD:-xxx}';"
      "assert d['services']['app']['depends_on']['db']['condition']=='service_healthy';"
      "assert 'dbdata' in d['volumes']";
  RunResult r = run("python3", {"-c", check_compose, (dir.path() / "compose.yml").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  for (ProjectDatabase database : {ProjectDatabase::None, ProjectDatabase::MySql, ProjectDatabase::Mongo}) {
    OpsProject project = project_of(ScaffoldStack::Python, {}, "", 8000);
    project.database = database;
    write_file(dir.path() / "compose.yml", render_compose_file(project));
    // The flag in the second argument says whether a database service is due: "0" expects the app
    // alone, "1" the app and a service called db, whichever database it runs.
    const char* check_services =
        "import sys,yaml; d=yaml.safe_load(open(sys.argv[1])); s=d['services'];"
        "assert set(s)==({'app'} if sys.argv[2]=='0' else {'app','db'}), s;"
        "assert s['app']['ports']==['8000:8000']";
    r = run("python3", {"-c", check_services, (dir.path() / "compose.yml").string(),
                        database == ProjectDatabase::None ? "0" : "1"});
    EXPECT_EQ(r.code, 0) << static_cast<int>(database) << ": " << r.err;
  }
  for (ScaffoldStack stack : {ScaffoldStack::Node, ScaffoldStack::Rust, ScaffoldStack::Python, ScaffoldStack::Go,
                              ScaffoldStack::Other}) {
    write_file(dir.path() / "ci.yml", render_ci_workflow(stack));
    // The order of steps is part of the check: the checkout has to come first and the quality gate
    // last, whatever the stack puts between them.
    const char* check_ci =
        "import sys,yaml; d=yaml.safe_load(open(sys.argv[1])); s=d['jobs']['ci']['steps'];"
        "assert s[0]=={'uses':'actions/checkout@v4'};"
        "assert s[-1]['name']=='Tolvar quality gate' and 'quality-gate.json' in s[-1]['run'];"
        "assert all(isinstance(x,dict) for x in s)";
    r = run("python3", {"-c", check_ci, (dir.path() / "ci.yml").string()});
    EXPECT_EQ(r.code, 0) << static_cast<int>(stack) << ": " << r.err;
  }
}

// The gate step of the CI exits 0 exactly when the report passed.
TEST(OpsArtifactsTools, CiGateStepFollowsPassed) {
  if (!python_with_yaml()) GTEST_SKIP() << "python3 is not available";
  const std::string ci = render_ci_workflow(ScaffoldStack::Node);
  // The script is cut out of the rendered workflow, so the test runs the very code that the CI
  // would run. It reaches from the opening quote to the next quote that ends a line, so the script
  // itself must not contain such a quote earlier.
  const std::size_t begin = ci.find("python3 -c \"");
  ASSERT_NE(begin, std::string::npos);
  const std::size_t code_begin = begin + std::string_view("python3 -c \"").size();
  const std::size_t code_end = ci.find("\"\n", code_begin);
  const std::string code = ci.substr(code_begin, code_end - code_begin);
  for (bool passed : {true, false}) {
    TempDir dir;
    // The score is 91 in both rounds, so only the passed flag can make the exit code differ.
    write_file(dir.path() / "output" / "shop-quality-gate.json",
               std::string("{\"passed\": ") + (passed ? "true" : "false") + ", \"total_score\": 91}");
    // The report lies in output below the working directory, so the script has to be started in
    // the temporary directory to find it.
    const RunResult r = run("python3", {"-c", code}, dir.path());
    EXPECT_EQ(r.code, passed ? 0 : 1) << r.err;
  }
}

// ---- The first migration on a real PostgreSQL ----------------------------

const fs::path kPgBin = "/usr/lib/postgresql/15/bin";

// A throw-away PostgreSQL cluster listening on a Unix socket only, stopped
// when the fixture ends, whatever happened in the test.
class FirstMigrationOnPostgres : public ::testing::Test {
 protected:
  // Prepares a new cluster for each test. A skip or a failed assertion leaves this function early,
  // so the steps are ordered such that TearDown() can tell from started_ whether there may be a
  // server to stop.
  void SetUp() override {
    if (!fs::exists(kPgBin / "initdb") || !fs::exists(kPgBin / "pg_ctl") || !fs::exists(kPgBin / "psql"))
      GTEST_SKIP() << "PostgreSQL 15 is not installed under " << kPgBin;
    // The PostgreSQL server tools refuse to run as root, so in that case pg() runs them under the
    // postgres account and its user and group ids are needed for the directories.
    if (::geteuid() == 0) {
      if (!fs::exists("/usr/sbin/runuser") && !fs::exists("/sbin/runuser") && !fs::exists("/usr/bin/runuser"))
        GTEST_SKIP() << "runuser is missing, and PostgreSQL does not run as root";
      const passwd* account = ::getpwnam("postgres");
      if (account == nullptr) GTEST_SKIP() << "there is no postgres user to run the server";
      as_postgres_ = true;
      // Copied at once, because getpwnam() returns a pointer to static storage that a later lookup
      // may overwrite.
      uid_ = account->pw_uid;
      gid_ = account->pw_gid;
    }
    // The postgres account has to pass through this directory to reach data and socket, and it
    // also uses it as its working directory. It gets read and search rights only, no write access.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"data", "socket"}) {
      fs::create_directory(dir_.path() / sub);
      if (as_postgres_) {
        // Without the change of owner, initdb could not write its data, nor the server its socket
        // and log, when the test itself runs as root.
        ASSERT_EQ(::chown((dir_.path() / sub).c_str(), uid_, gid_), 0);
      }
    }
    // "trust" lets the tests connect without a password, and --no-sync skips flushing to disk,
    // which a throw-away cluster does not need.
    RunResult r = pg("initdb", {"-D", data().string(), "-A", "trust", "-U", "postgres", "--no-sync"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The empty listen_addresses turns TCP off, so parallel runs can't collide on a network port;
    // -k puts the socket into the test's own directory. -w waits until the server accepts
    // connections, so psql can be used at once, and -F turns fsync off.
    r = pg("pg_ctl", {"-D", data().string(), "-w", "-l", (dir_.path() / "socket" / "server.log").string(), "-o",
                      "-c listen_addresses='' -k " + socket().string() + " -F", "start"});
    started_ = true;  // even a failed start may leave a server behind
    ASSERT_EQ(r.code, 0) << r.err << read_file(dir_.path() / "socket" / "server.log");
  }

  void TearDown() override {
    // An immediate stop skips the orderly shutdown, which is acceptable because the data directory
    // is thrown away. -w waits for the end, so the server is gone before its files are removed.
    if (started_) pg("pg_ctl", {"-D", data().string(), "-m", "immediate", "-w", "stop"});
  }

  fs::path data() const { return dir_.path() / "data"; }
  fs::path socket() const { return dir_.path() / "socket"; }

  RunResult pg(const std::string& tool, std::vector<std::string> args) {
    const std::string program = (kPgBin / tool).string();
    if (!as_postgres_) return run(program, std::move(args), dir_.path());
    // The "--" ends the options of runuser; without it, arguments such as -D would not reach the
    // PostgreSQL tool. The tool's full path follows it, ahead of the tool's own arguments.
    args.insert(args.begin(), {"-u", "postgres", "--", program});
    return run("runuser", std::move(args), dir_.path());
  }

  RunResult psql(const std::string& database, std::vector<std::string> args) {
    // -X ignores a personal psqlrc file, which could change the behaviour. ON_ERROR_STOP is
    // essential: without it psql runs on after a failing statement of a file and still exits with
    // 0, so a broken migration would pass.
    std::vector<std::string> all = {"-X", "-q", "-h", socket().string(), "-U", "postgres", "-d", database,
                                    "-v", "ON_ERROR_STOP=1"};
    all.insert(all.end(), args.begin(), args.end());
    return pg("psql", std::move(all));
  }

  TempDir dir_;
  // Set only when the test runs as root; uid_ and gid_ have a meaning only then.
  bool as_postgres_ = false;
  bool started_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

TEST_F(FirstMigrationOnPostgres, MigrationsApply) {
  struct Case {
    const char* name;
    std::vector<contract::ApiEndpoint> endpoints;
  };
  // Besides ordinary projects the list has an empty contract and the "odd" case, which puts
  // together names that differ only in case, the reserved words order and user, and a name with a
  // capital letter.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"shop", contract::infer_endpoints_from_requirement("电商 shop with reviews, payments and invoices")},
      {"cms", endpoints_at({"/api/comments", "/api/tags", "/api/categories/:id"})},
      {"project", contract::infer_endpoints_from_requirement("项目管理 tool with documents and messages")},
      {"odd", endpoints_at({"/api/Products", "/api/products", "/api/order", "/api/user/me", "/api/Widgets"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.path() / (std::string(c.name) + ".sql");
    write_file(file, render_initial_sql_schema(c.endpoints));
    // The file belongs to whoever runs the test, while psql may run as postgres, so others need
    // read access.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                              fs::perms::group_read);
    // Each case gets its own database, so a table left by one case can't satisfy a reference in
    // the next. The name goes into the statement unquoted and therefore has to be a plain
    // lower-case identifier.
    RunResult r = psql("postgres", {"-c", std::string("CREATE DATABASE ") + c.name});
    ASSERT_EQ(r.code, 0) << r.err;
    r = psql(c.name, {"-f", file.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    // Applying the file a second time is harmless.
    r = psql(c.name, {"-f", file.string()});
    EXPECT_EQ(r.code, 0) << r.err;
  }
}

}  // namespace
}  // namespace tolvar::agent::quality
