#pragma once

// `tolvar init`: bootstraps a workspace. Writes the spec manifest
// `tolvar.yaml`, copies the design and engineering-standard documents of the
// embedded corpus into `knowledge/`, writes the starter `.tolvarrc`,
// `CLAUDE.md`, `.tolvar/rules.toml` and `.gitignore` where they are missing,
// and refreshes the managed project block of `CLAUDE.md` from the adoption
// scan. Only the manifest can fail the command; every other write is best
// effort. Nothing is ever written through a symbolic link.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/commands/adopt.hpp"

namespace tolvar::app::commands {

inline constexpr std::string_view kProjectBlockBegin = "<!-- tolvar:project:begin -->";
inline constexpr std::string_view kProjectBlockEnd = "<!-- tolvar:project:end -->";

// The documents copied into `knowledge/`, paths relative to it, in order.
std::span<const std::string_view> design_document_paths();

// Whether a project-relative path ("/" separators) names a file `init`
// writes for tolvar itself: one of the design documents above under
// `knowledge/`, `tolvar.yaml` or `CLAUDE.md`. Such a file is never the
// project's source, for init's own scan and for a later `adopt`.
bool is_init_scaffold_file(std::string_view relative);

// The text of a corpus document by its path relative to the corpus root;
// none when the corpus does not carry it.
using CorpusLookup = std::function<std::optional<std::string_view>(std::string_view relative)>;
CorpusLookup embedded_corpus_lookup();

struct InitOptions {
  std::optional<std::string> slug;
  std::optional<std::filesystem::path> project_root;
  bool force = false;
};

// Runs the command. Throws `Error` when the root cannot be resolved or the
// manifest cannot be written (a hand-edited one included, without `force`).
void run_init(const InitOptions& options, std::ostream& out);
void run_init(const InitOptions& options, std::ostream& out, const CorpusLookup& corpus);

// The Markdown analysis section placed inside the project block.
std::string project_analysis_section(const AdoptReport& report);

// `claude_md` with the project block (markers included) put in place of the
// first begin…end pair, or appended after one empty line when there is no
// such pair in that order.
std::string splice_project_block(std::string_view claude_md, std::string_view section);

// The starter texts.
std::string starter_tolvarrc();
std::string starter_claude_md();
std::string starter_rules_toml();
std::string starter_gitignore();

}  // namespace tolvar::app::commands
