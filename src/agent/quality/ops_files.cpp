/*
 * Renders the deployment templates that fit a project, writes those whose paths are free, and
 * scores what then stands on disk. ops_artifacts_check drives the sequence of describing,
 * rendering, writing and judging, so a file written a moment earlier counts towards the score.
 * Adopted repositories take a narrower route, in which the requirement's wording limits what is
 * written. Relative paths are the keys that tie rendered, requested and judged files together, so
 * all three must spell them the same way.
 */
#include "agent/quality/ops_files.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/adopt/adopt_record.hpp"
#include "agent/quality/first_migration.hpp"
#include "agent/quality/gate_checks.hpp"
#include "agent/quality/gate_contract.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/state/derived_contracts.hpp"
#include "agent/state/words.hpp"
#include "contract/infer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "platform/fd.hpp"
#include "platform/files_below.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

// ---- Writing without replacing and without following links ---------------

std::error_code last_error() { return {errno, std::generic_category()}; }

// Creates `name` in `dir` with `content` unless something (a file, a link,
// anything) already has that name. The text is written to a private
// temporary file first and linked in under the name, so a reader never sees a
// half-written file and an existing entry is never replaced.
std::error_code create_new_file(const platform::UniqueFd& dir, const std::string& name, std::string_view content) {
  // Process id and clock reading keep the temporary names of concurrent writers apart; O_EXCL
  // turns a clash into an error instead of a shared file.
  const auto nanos = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string temp = fmt::format(".{}.tmp-{}-{}", name, ::getpid(), nanos);
  platform::UniqueFd file(
      ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) return last_error();
  std::error_code ec = platform::write_all(file.get(), content);
  // Each later step runs only while ec is clear, so the first failure is the one returned. Syncing
  // comes before the link so that the name appears only after the bytes were flushed.
  if (!ec && ::fsync(file.get()) != 0) ec = last_error();
  // release() gives the descriptor up so that the destructor doesn't close it again, and a failed
  // close still counts as a failed write.
  if (!ec && ::close(file.release()) != 0) ec = last_error();
  // linkat fails with EEXIST when the name is taken, where a rename would replace the entry.
  // Testing and claiming the name are one step, so no other process can come in between. The
  // temporary name is removed after success and failure alike.
  if (!ec && ::linkat(dir.get(), temp.c_str(), dir.get(), name.c_str(), 0) != 0) ec = last_error();
  ::unlinkat(dir.get(), temp.c_str(), 0);
  return ec;
}

std::error_code write_if_absent(const fs::path& root, const fs::path& relative, std::string_view content) {
  platform::UniqueFd dir;
  if (auto ec = platform::open_dir_below(root, relative.parent_path(), true, dir)) return ec;
  const std::string name = relative.filename().string();
  // A path ending in a slash has an empty filename and is refused here, as there is no entry to
  // create.
  if (name.empty() || name == "." || name == "..") return {EINVAL, std::generic_category()};
  return create_new_file(dir, name, content);
}

// ---- The check -------------------------------------------------------------

constexpr std::string_view kDockerfile = "Dockerfile";
constexpr std::string_view kCompose = "docker-compose.yml";
constexpr std::string_view kEnvExample = ".env.example";
constexpr std::string_view kMigration = "migrations/0001_init.sql";
constexpr std::string_view kCiWorkflow = ".github/workflows/ci.yml";

// One judged file: its path relative to the root, and a substring its text must contain to count
// as more than a stub.
struct Validation {
  std::string_view path;
  std::string_view marker;
};

// The files the check judges, in its order; the migration only for a
// project whose database takes one.
std::vector<Validation> judged_files(const OpsProject& project) {
  // docker-compose.yml is written but not judged, so the list has three entries, or four with
  // PostgreSQL.
  std::vector<Validation> files = {{kDockerfile, "FROM"}, {kCiWorkflow, "jobs:"}};
  if (project.database == ProjectDatabase::Postgres) files.push_back({kMigration, "CREATE TABLE"});
  files.push_back({kEnvExample, "="});
  return files;
}

// Looks at the entry itself: a link to a directory reports as a link and gives false, as does a
// missing path.
bool is_directory_below(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Migrations the project keeps its own way: SQL files in `migrations/`, or
// the folders of the common migration tools.
bool has_own_migrations(const fs::path& root) {
  for (const char* dir : {"prisma/migrations", "alembic/versions", "db/migrate", "migrations/versions"})
    if (is_directory_below(root / dir)) return true;
  std::error_code ec;
  // A missing folder sets ec, which skips the loop and gives false. Subfolders aren't searched.
  for (fs::directory_iterator it(root / "migrations", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The template's own name doesn't count, so a project holding just that file still has it
    // judged by its marker.
    if (name != "0001_init.sql" && name.ends_with(".sql")) return true;
  }
  return false;
}

// A link counts even when its target is gone, because it isn't followed; a status error counts as
// absent.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Finds the word only where no ASCII letter or digit touches it: "ci" matches in "add ci-checks"
// but not in "special". Bytes of Chinese text are neither, so a word written right against them
// matches too. Case matters, hence the lowered text in ops_files_asked_for.
bool has_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !state::is_ascii_alnum(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !state::is_ascii_alnum(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

std::vector<OpsArtifact> render_ops_artifacts(const OpsProject& project,
                                              std::span<const contract::ApiEndpoint> endpoints) {
  std::vector<OpsArtifact> artifacts;
  artifacts.push_back({std::string(kDockerfile), render_dockerfile(project)});
  artifacts.push_back({std::string(kCompose), render_compose_file(project)});
  artifacts.push_back({std::string(kEnvExample), render_env_example(project, endpoints.size())});
  // A migration only where the project keeps PostgreSQL tables, and only for
  // the tables its contract names.
  if (project.database == ProjectDatabase::Postgres && !schema_table_names(endpoints).empty())
    artifacts.push_back({std::string(kMigration), render_initial_sql_schema(endpoints)});
  artifacts.push_back({std::string(kCiWorkflow), render_ci_workflow(project.stack)});
  return artifacts;
}

std::vector<OpsArtifact> render_ops_artifacts(const fs::path& root, std::string_view architecture,
                                              std::span<const contract::ApiEndpoint> endpoints) {
  return render_ops_artifacts(describe_ops_project(root, architecture), endpoints);
}

std::vector<fs::path> write_ops_artifacts(const fs::path& root, std::span<const OpsArtifact> artifacts) {
  std::vector<fs::path> written;
  // A clear error code means the file was written. A taken path and a real failure are both passed
  // over, and the remaining artifacts still get their turn.
  for (const OpsArtifact& artifact : artifacts)
    if (!write_if_absent(root, artifact.path, artifact.content)) written.push_back(root / artifact.path);
  return written;
}

std::set<fs::path> ops_files_asked_for(std::string_view requirement) {
  const std::string text = text::to_lower_ascii(requirement);
  std::set<fs::path> asked;
  const bool compose = state::contains(text, "docker-compose") || state::contains(text, "docker compose") ||
                       has_word(text, "compose");
  // Compose brings the Dockerfile with it, but not the reverse: "use docker compose" yields both
  // paths, "add a Dockerfile" just one.
  if (compose) asked.insert(std::string(kCompose));
  if (compose || has_word(text, "docker") || has_word(text, "dockerfile") || has_word(text, "container") ||
      has_word(text, "containerize") || state::contains(text, "容器"))
    asked.insert(std::string(kDockerfile));
  if (has_word(text, "migration") || has_word(text, "migrations") || state::contains(text, "迁移") ||
      state::contains(text, "遷移"))
    asked.insert(std::string(kMigration));
  if (has_word(text, "ci") || state::contains(text, "github actions") || state::contains(text, "continuous integration") ||
      state::contains(text, "持续集成") || state::contains(text, "持續整合"))
    asked.insert(std::string(kCiWorkflow));
  if (state::contains(text, ".env") || state::contains(text, "env example") || state::contains(text, "environment variable") ||
      state::contains(text, "环境变量") || state::contains(text, "環境變數"))
    asked.insert(std::string(kEnvExample));
  return asked;
}

QualityCheck judge_ops_artifacts(const fs::path& root, const OpsProject& project,
                                 const std::optional<std::set<fs::path>>& only) {
  std::vector<Validation> files = judged_files(project);
  // Without a value the full list stays; an empty set removes every entry and leads to the
  // not-applicable result.
  if (only) std::erase_if(files, [&](const Validation& item) { return !only->contains(fs::path(item.path)); });

  QualityCheck check;
  check.name = "Ops artifacts present";
  check.category = "delivery";
  check.description = "Dockerfile + CI + migrations + .env generated with real content";
  check.weight = 2.0F;
  // Returning here also keeps the score below from dividing by zero.
  if (files.empty()) {
    check.status = CheckStatus::NotApplicable;
    check.score = 0;
    check.details = gate_detail("gate_detail.ops_none_asked");
    return check;
  }
  std::vector<std::string> notes;
  std::size_t valid = 0;
  for (const Validation& item : files) {
    // Migrations kept the project's own way satisfy this entry outright, without the template's
    // file being read.
    if (item.path == kMigration && has_own_migrations(root)) {
      ++valid;
      continue;
    }
    const files::RegularFileRead file = files::read_regular_file(root / item.path, files::LinkPolicy::Follow);
    if (file.outcome != files::ReadOutcome::Read)
      notes.push_back(gate_detail("gate_detail.ops_file_missing", {item.path}));
    else if (text::trim(file.bytes).empty() || !state::contains(file.bytes, item.marker))
      notes.push_back(gate_detail("gate_detail.ops_file_stub", {item.path}));
    else
      ++valid;
  }
  // Integer division rounds down. Of three files, two valid give 66 and a warning, one gives 33
  // and a failure; of four, two valid give 50, still a warning because half is enough.
  check.score = static_cast<std::int32_t>(100 * valid / files.size());
  check.status = valid == files.size() ? CheckStatus::Passed : 2 * valid >= files.size() ? CheckStatus::Warning : CheckStatus::Failed;
  check.details = notes.empty()
                      ? gate_detail("gate_detail.ops_all", {std::to_string(files.size())})
                      : gate_detail("gate_detail.ops_partial", {std::to_string(valid), std::to_string(files.size()),
                                                               fmt::format("{}", fmt::join(notes, ", "))});
  return check;
}

QualityCheck judge_ops_artifacts(const fs::path& root) { return judge_ops_artifacts(root, describe_ops_project(root, "")); }

QualityCheck ops_artifacts_check(const GateInputs& inputs) {
  const std::string architecture = state::read_output_doc(inputs.root, inputs.slug, "architecture");
  const OpsProject project = describe_ops_project(inputs.root, architecture);
  const std::vector<contract::ApiEndpoint> endpoints = gate_contract(inputs, architecture).endpoints;
  std::vector<OpsArtifact> artifacts = render_ops_artifacts(project, endpoints);
  if (!adopt::is_adopted(inputs.root)) {
    write_ops_artifacts(inputs.root, artifacts);
    return judge_ops_artifacts(inputs.root, project);
  }
  // An existing repository gets only what the run asked for; what it has of
  // its own is judged beside that.
  std::set<fs::path> judged = ops_files_asked_for(inputs.requirement);
  // Filtering comes before writing, so an adopted repository never receives a template its
  // requirement didn't name.
  std::erase_if(artifacts, [&](const OpsArtifact& artifact) { return !judged.contains(artifact.path); });
  write_ops_artifacts(inputs.root, artifacts);
  // Files already present join the judged set even when the run didn't ask for them, and a
  // requested file that couldn't be written stays in it and is noted as missing.
  for (std::string_view path : {kDockerfile, kCiWorkflow, kMigration, kEnvExample})
    if (entry_exists(inputs.root / path)) judged.insert(fs::path(path));
  return judge_ops_artifacts(inputs.root, project, judged);
}

}  // namespace tolvar::agent::quality
