#pragma once

// The project's `.tolvarrc`: six TOML tables read into one typed record. A
// file that cannot be read or holds any bad value gives the defaults whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::state {

struct QualityConfig {
  std::uint32_t threshold = 90;
  std::vector<std::string> skip_checks;
  bool operator==(const QualityConfig&) const = default;
};

struct PipelineConfig {
  std::vector<std::string> skip_phases;
  std::uint64_t max_review_rounds = 3;
  bool strict_coverage = false;
  bool auto_approve_gates = true;
  bool operator==(const PipelineConfig&) const = default;
};

struct ExpertsConfig {
  std::optional<std::string> custom_knowledge;
  bool operator==(const ExpertsConfig&) const = default;
};

struct KnowledgeConfig {
  bool enabled = true;
  std::string engine = "hybrid";
  std::uint64_t top_k = 6;
  bool operator==(const KnowledgeConfig&) const = default;
};

struct ModelConfig {
  std::optional<std::string> provider;
  bool operator==(const ModelConfig&) const = default;
};

struct CodexConfig {
  std::string sandbox_mode = "workspace-write";
  bool operator==(const CodexConfig&) const = default;
};

struct ProjectConfig {
  QualityConfig quality;
  PipelineConfig pipeline;
  ExpertsConfig experts;
  KnowledgeConfig knowledge;
  ModelConfig model;
  CodexConfig codex;
  bool operator==(const ProjectConfig&) const = default;
};

enum class SandboxMode : std::uint8_t { ReadOnly, WorkspaceWrite, DangerFullAccess };

std::string_view sandbox_mode_name(SandboxMode mode);

// Total: every text maps to a mode (workspace-write unless recognised).
SandboxMode parse_sandbox_mode(std::string_view text);

// Reads `.tolvarrc` in `root`. Never fails, never writes, caches nothing.
ProjectConfig load_project_config(const std::filesystem::path& root);

// The mapping alone, for text already in hand; nothing when any value is bad.
std::optional<ProjectConfig> parse_project_config(std::string_view toml_text);

}  // namespace tolvar::agent::state
