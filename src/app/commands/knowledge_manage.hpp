#pragma once

// `tolvar knowledge-manage`: the user's own Markdown documents, copied into a
// set directory under the project's `knowledge/custom` (which retrieval reads
// as part of the project's knowledge), recorded in `.tolvar/knowledge.json`,
// listed, searched by plain substring counts, and removed again.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::app::commands {

struct KnowledgeEntry {
  std::string name;
  std::string source;  // the source path as typed
  std::uint64_t file_count = 0;

  static constexpr std::string_view json_name = "KnowledgeEntry";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("name", &KnowledgeEntry::name, json::kRequired),
                           field("source", &KnowledgeEntry::source, json::kRequired),
                           field("file_count", &KnowledgeEntry::file_count, json::kRequired));
  }
  friend bool operator==(const KnowledgeEntry&, const KnowledgeEntry&) = default;
};

struct KnowledgeRegistry {
  std::map<std::string, KnowledgeEntry> entries;

  static constexpr std::string_view json_name = "KnowledgeRegistry";
  static constexpr auto json_fields() { return std::make_tuple(json::field("entries", &KnowledgeRegistry::entries)); }
};

// Runs one action (add, list/ls, search, remove/rm) and prints its lines on
// `out`. Throws `Error` with the command's message on failure. `add` copies
// regular Markdown files only: it refuses a source that is a FIFO, socket or
// device (or holds one under a Markdown name), a source that is a link to a
// folder, and a source named inside the project whose real path lies outside
// it, all before anything is created.
void run_knowledge_manage(std::string_view action, const std::optional<std::string>& target,
                          const std::optional<std::string>& name,
                          const std::optional<std::filesystem::path>& project_root, std::ostream& out);

// The registry in `.tolvar/knowledge.json`; empty when missing or malformed.
KnowledgeRegistry load_knowledge_registry(const std::filesystem::path& root);
// Replaces the registry file whole (through a uniquely named temporary file).
// Throws `Error` on failure.
void save_knowledge_registry(const KnowledgeRegistry& registry, const std::filesystem::path& root);

// Throws `Error` unless `name` is one plain path component (no separator, not
// "." or "..", not empty, no drive prefix such as "C:").
void validate_knowledge_name(std::string_view name);

// Every entry below `dir` that is not a directory (links are listed, never
// followed), in byte order of names within each directory.
std::vector<std::filesystem::path> collect_files(const std::filesystem::path& dir);

// True when the file name's extension is "md" in any letter case.
bool has_md_extension(const std::filesystem::path& path);

}  // namespace tolvar::app::commands
