#pragma once

// What a project is, as far as its deployment files need to know: its stack,
// how it starts, the port it listens on, a health route it really serves,
// and the database and cache it really uses. Read from the project's own
// manifests and sources; the architecture document only speaks for a
// project whose manifests say nothing yet. Files only; nothing is run.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::quality {

// The stack whose templates a project gets; the values are the stack codes.
enum class ScaffoldStack : std::uint8_t { Node = 0, Rust = 1, Python = 2, Go = 3, Other = 4 };

enum class ProjectDatabase : std::uint8_t { None, Postgres, MySql, Sqlite, Mongo, OtherSql };

struct OpsProject {
  ScaffoldStack stack = ScaffoldStack::Other;
  ProjectDatabase database = ProjectDatabase::None;
  bool redis = false;
  bool jwt = false;             // the project signs or checks JSON web tokens
  std::uint16_t port = 3000;    // where the server listens in the container
  std::string health_path;      // a GET route the backend serves for health checks; empty: none
  std::vector<std::string> start;  // the container's command (exec form); empty: not found
  std::string go_package = ".";    // Go: the main package to build
  std::string python_requirements;  // Python: "requirements.txt", "pyproject.toml" or empty
  std::string binary = "app";       // Rust: the package name

  bool operator==(const OpsProject&) const = default;
};

// From a manifest in the root (a regular file, not a link), else from words
// of the architecture text; `Other` when neither tells.
ScaffoldStack detect_stack(const std::filesystem::path& root, std::string_view architecture);

// The `[package]` name of the root's Cargo.toml; "app" when there is none.
std::string cargo_binary_name(const std::filesystem::path& root);

// The database the project's dependencies name (a driver, else an ORM as
// OtherSql; Prisma by the provider of its schema); when none do, the one
// `architecture` names. None when neither does.
ProjectDatabase detect_database(const std::filesystem::path& root, std::string_view architecture);

// Everything the templates need to know of the project at `root`.
OpsProject describe_ops_project(const std::filesystem::path& root, std::string_view architecture);

}  // namespace tolvar::agent::quality
