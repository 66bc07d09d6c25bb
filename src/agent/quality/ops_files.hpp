#pragma once

// The deployment files a delivered project gets from built-in templates —
// Dockerfile, docker-compose.yml, .env.example, the first migration and a CI
// workflow — and their judgement as the gate's "Ops artifacts present" check
// (`ops_artifacts_check` in gate_checks.hpp).
//
// A project's own file is never replaced: a template is written only where
// nothing stands at its path, and nothing below the project root is reached
// through a symbolic link.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/quality/quality_gate.hpp"
#include "contract/model.hpp"

namespace tolvar::agent::quality {

// The stack whose templates a project gets; the values are the stack codes.
enum class ScaffoldStack : std::uint8_t { Node = 0, Rust = 1, Python = 2, Go = 3, Other = 4 };

// From a manifest in the root (a regular file, not a link), else from words
// of the architecture text; `Other` when neither tells.
ScaffoldStack detect_stack(const std::filesystem::path& root, std::string_view architecture);

// The `[package]` name of the root's Cargo.toml; "app" when there is none.
std::string cargo_binary_name(const std::filesystem::path& root);

// The database password of the local stack: the compose file's default and
// the one in `.env.example`'s URL.
inline constexpr std::string_view kLocalDbPassword = "xxx";

std::string render_dockerfile(ScaffoldStack stack, std::string_view binary_name);
std::string render_compose_file();
std::string render_ci_workflow(ScaffoldStack stack);
std::string render_env_example(ScaffoldStack stack, std::uint64_t endpoint_count);

// One generated file: its path relative to the project root and its text.
struct OpsArtifact {
  std::filesystem::path path;
  std::string content;
};

// The five files in writing order: Dockerfile, docker-compose.yml,
// .env.example, migrations/0001_init.sql, .github/workflows/ci.yml.
std::vector<OpsArtifact> render_ops_artifacts(const std::filesystem::path& root, std::string_view architecture,
                                              std::span<const contract::ApiEndpoint> endpoints);

// Writes each artifact whose path is free; a taken path, a link on the way or
// a failed write leaves that artifact out. Returns the paths written.
std::vector<std::filesystem::path> write_ops_artifacts(const std::filesystem::path& root,
                                                       std::span<const OpsArtifact> artifacts);

// Judges what stands on disk: Dockerfile, CI workflow, first migration and
// .env.example, each present with its marker ("FROM", "jobs:",
// "CREATE TABLE", "="). 25 points per valid file.
QualityCheck judge_ops_artifacts(const std::filesystem::path& root);

}  // namespace tolvar::agent::quality
