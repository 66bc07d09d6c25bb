#include "agent/quality/ops_files.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/quality/first_migration.hpp"
#include "agent/quality/gate_checks.hpp"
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

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return state::contains(text, part); });
}

ScaffoldStack stack_from_words(std::string_view architecture) {
  const std::string text = text::to_lower_ascii(architecture);
  // Order matters: "rust" is a plain substring test, and Python words win over Node words.
  if (contains_any(text, {"rust", "axum", "actix"})) return ScaffoldStack::Rust;
  if (contains_any(text, {"python", "fastapi", "django", "flask"})) return ScaffoldStack::Python;
  if (contains_any(text, {"go ", "golang", "gin "})) return ScaffoldStack::Go;
  if (contains_any(text, {"node", "typescript", "express", "next", "react"})) return ScaffoldStack::Node;
  return ScaffoldStack::Other;
}

// Cargo accepts only these characters in a package name; anything else would
// let a repository's manifest write its own words into our Dockerfile.
bool is_cargo_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

// ---- Writing without replacing and without following links ---------------

std::error_code last_error() { return {errno, std::generic_category()}; }

// Creates `name` in `dir` with `content` unless something (a file, a link,
// anything) already has that name. The text is written to a private
// temporary file first and linked in under the name, so a reader never sees a
// half-written file and an existing entry is never replaced.
std::error_code create_new_file(const platform::UniqueFd& dir, const std::string& name, std::string_view content) {
  const auto nanos = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string temp = fmt::format(".{}.tmp-{}-{}", name, ::getpid(), nanos);
  platform::UniqueFd file(
      ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) return last_error();
  std::error_code ec = platform::write_all(file.get(), content);
  if (!ec && ::fsync(file.get()) != 0) ec = last_error();
  if (!ec && ::close(file.release()) != 0) ec = last_error();
  if (!ec && ::linkat(dir.get(), temp.c_str(), dir.get(), name.c_str(), 0) != 0) ec = last_error();
  ::unlinkat(dir.get(), temp.c_str(), 0);
  return ec;
}

std::error_code write_if_absent(const fs::path& root, const fs::path& relative, std::string_view content) {
  platform::UniqueFd dir;
  if (auto ec = platform::open_dir_below(root, relative.parent_path(), true, dir)) return ec;
  const std::string name = relative.filename().string();
  if (name.empty() || name == "." || name == "..") return {EINVAL, std::generic_category()};
  return create_new_file(dir, name, content);
}

// ---- The check -------------------------------------------------------------

struct Validation {
  std::string_view path;
  std::string_view marker;
};

constexpr std::array<Validation, 4> kValidations = {{
    {"Dockerfile", "FROM"},
    {".github/workflows/ci.yml", "jobs:"},
    {"migrations/0001_init.sql", "CREATE TABLE"},
    {".env.example", "="},
}};

}  // namespace

ScaffoldStack detect_stack(const fs::path& root, std::string_view architecture) {
  static constexpr std::array<std::pair<std::string_view, ScaffoldStack>, 5> kManifests = {{
      {"Cargo.toml", ScaffoldStack::Rust},
      {"go.mod", ScaffoldStack::Go},
      {"pyproject.toml", ScaffoldStack::Python},
      {"requirements.txt", ScaffoldStack::Python},
      {"package.json", ScaffoldStack::Node},
  }};
  for (const auto& [manifest, stack] : kManifests)
    if (is_plain_file(root / manifest)) return stack;
  return stack_from_words(architecture);
}

std::string cargo_binary_name(const fs::path& root) {
  const files::RegularFileRead manifest = files::read_regular_file(root / "Cargo.toml", files::LinkPolicy::Refuse);
  if (manifest.outcome != files::ReadOutcome::Read) return "app";
  bool in_package = false;
  std::string_view rest = manifest.bytes;
  while (!rest.empty()) {
    const std::size_t cut = std::min(rest.find('\n'), rest.size());
    const std::string_view line = text::trim(rest.substr(0, cut));
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    if (line.starts_with("[")) {
      in_package = line == "[package]";
      continue;
    }
    if (!in_package || line.size() < 4 || !line.starts_with("name")) continue;
    std::string_view value = line.substr(4);
    while (!value.empty() && (value.front() == '=' || value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    value = strip_quotes(value);
    if (value.empty()) continue;
    return is_cargo_name(value) ? std::string(value) : "app";
  }
  return "app";
}

std::vector<OpsArtifact> render_ops_artifacts(const fs::path& root, std::string_view architecture,
                                              std::span<const contract::ApiEndpoint> endpoints) {
  const ScaffoldStack stack = detect_stack(root, architecture);
  const std::string binary = stack == ScaffoldStack::Rust ? cargo_binary_name(root) : "app";
  std::vector<OpsArtifact> artifacts;
  artifacts.push_back({"Dockerfile", render_dockerfile(stack, binary)});
  artifacts.push_back({"docker-compose.yml", render_compose_file()});
  artifacts.push_back({".env.example", render_env_example(stack, endpoints.size())});
  artifacts.push_back({fs::path("migrations") / "0001_init.sql", render_initial_sql_schema(endpoints)});
  artifacts.push_back({fs::path(".github") / "workflows" / "ci.yml", render_ci_workflow(stack)});
  return artifacts;
}

std::vector<fs::path> write_ops_artifacts(const fs::path& root, std::span<const OpsArtifact> artifacts) {
  std::vector<fs::path> written;
  for (const OpsArtifact& artifact : artifacts)
    if (!write_if_absent(root, artifact.path, artifact.content)) written.push_back(root / artifact.path);
  return written;
}

QualityCheck judge_ops_artifacts(const fs::path& root) {
  std::vector<std::string> notes;
  std::size_t valid = 0;
  for (const Validation& item : kValidations) {
    const files::RegularFileRead file = files::read_regular_file(root / item.path, files::LinkPolicy::Follow);
    if (file.outcome != files::ReadOutcome::Read)
      notes.push_back(fmt::format("{}: missing", item.path));
    else if (text::trim(file.bytes).empty() || !state::contains(file.bytes, item.marker))
      notes.push_back(fmt::format("{}: stub", item.path));
    else
      ++valid;
  }
  QualityCheck check;
  check.name = "Ops artifacts present";
  check.category = "delivery";
  check.description = "Dockerfile + CI + migrations + .env generated with real content";
  check.weight = 2.0F;
  check.score = static_cast<std::int32_t>(25 * valid);
  check.status = valid == kValidations.size() ? "passed" : valid >= 2 ? "warning" : "failed";
  check.details = notes.empty()
                      ? fmt::format("All {} ops artifacts present with valid content", kValidations.size())
                      : fmt::format("{}/{} valid; {}", valid, kValidations.size(), fmt::join(notes, ", "));
  return check;
}

QualityCheck ops_artifacts_check(const GateInputs& inputs) {
  const std::string architecture = state::read_output_doc(inputs.root, inputs.slug, "architecture");
  const contract::ApiSpec table = contract::extract_endpoints_from_table(architecture, inputs.slug + " API");
  const contract::ApiSpec model =
      contract::build_contract_model(table, contract::infer_endpoints_from_requirement(inputs.requirement));
  write_ops_artifacts(inputs.root, render_ops_artifacts(inputs.root, architecture, model.endpoints));
  return judge_ops_artifacts(inputs.root);
}

}  // namespace tolvar::agent::quality
