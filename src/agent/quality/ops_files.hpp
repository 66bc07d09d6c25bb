#pragma once

// The deployment files a delivered project gets from built-in templates —
// Dockerfile, docker-compose.yml, .env.example, the first migration and a CI
// workflow — and their judgement as the gate's "Ops artifacts present" check
// (`ops_artifacts_check` in gate_checks.hpp).
//
// The files follow what the project is (ops_project.hpp): the Dockerfile
// copies the built project whole and starts it the way it starts, the
// compose file and the environment example name only the database and cache
// the project uses, and a migration is written only for a PostgreSQL project
// and only for tables its contract names. An adopted repository gets no file
// at gate evaluation unless the run's requirement asks for it.
//
// A project's own file is never replaced: a template is written only where
// nothing stands at its path, and nothing below the project root is reached
// through a symbolic link.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/quality/ops_project.hpp"
#include "agent/quality/quality_gate.hpp"
#include "contract/model.hpp"

namespace tolvar::agent::quality {

// The database password of the local stack: the compose file's default and
// the one in `.env.example`'s URL.
inline constexpr std::string_view kLocalDbPassword = "xxx";

std::string render_dockerfile(const OpsProject& project);
// The app, and a database and cache service only when the project uses them.
std::string render_compose_file(const OpsProject& project);
std::string render_ci_workflow(ScaffoldStack stack);
std::string render_env_example(const OpsProject& project, std::uint64_t endpoint_count);

// One generated file: its path relative to the project root and its text.
struct OpsArtifact {
  std::filesystem::path path;
  std::string content;
};

// The files that fit the project, in writing order: Dockerfile,
// docker-compose.yml, .env.example, migrations/0001_init.sql (PostgreSQL
// and tables in the contract only), .github/workflows/ci.yml.
std::vector<OpsArtifact> render_ops_artifacts(const OpsProject& project,
                                              std::span<const contract::ApiEndpoint> endpoints);
// As above for the project at `root`.
std::vector<OpsArtifact> render_ops_artifacts(const std::filesystem::path& root, std::string_view architecture,
                                              std::span<const contract::ApiEndpoint> endpoints);

// Writes each artifact whose path is free; a taken path, a link on the way or
// a failed write leaves that artifact out. Returns the paths written.
std::vector<std::filesystem::path> write_ops_artifacts(const std::filesystem::path& root,
                                                       std::span<const OpsArtifact> artifacts);

// The operations files a requirement asks for by name ("Dockerfile",
// "docker-compose", "migration", "CI workflow", ".env.example"), as the
// paths render_ops_artifacts gives them.
std::set<std::filesystem::path> ops_files_asked_for(std::string_view requirement);

// Judges what stands on disk: Dockerfile, CI workflow, .env.example and, for
// a PostgreSQL project, the first migration (or the project's own migrations
// folder), each present with its marker ("FROM", "jobs:", "=",
// "CREATE TABLE"); an equal share of 100 points per valid file. With
// `only`, just the files named there are judged, and none at all is "n/a".
QualityCheck judge_ops_artifacts(const std::filesystem::path& root, const OpsProject& project,
                                 const std::optional<std::set<std::filesystem::path>>& only = std::nullopt);
// As above for the project at `root` as its files describe it.
QualityCheck judge_ops_artifacts(const std::filesystem::path& root);

}  // namespace tolvar::agent::quality
