#pragma once

// Finding the Markdown documents of a knowledge corpus root. The walk reads
// metadata only; symbolic links are never followed, the depth is bounded,
// and one file cap (`TOLVAR_KNOWLEDGE_MAX_FILES`, default 2000, 0 for none)
// bounds the whole list the caller shares between its roots.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvar::knowledge {

// The environment variable holding the file cap.
inline constexpr const char* kMaxFilesVariable = "TOLVAR_KNOWLEDGE_MAX_FILES";
inline constexpr std::uint64_t kDefaultMaxFiles = 2000;
// Directories this many levels below a root are not listed.
inline constexpr std::uint32_t kMaxCorpusDepth = 7;

// The cap from the variable's value: an optional "+" and decimal digits,
// nothing else (no white space). 0 means no cap (none); an absent or
// unparsable value gives the default.
std::optional<std::uint64_t> corpus_file_cap(std::optional<std::string_view> value);

// Appends to `files` every `.md` file (extension exactly "md", the name not
// just ".md") under `dir`, entries taken in byte order of their names and
// subdirectories entered where they stand. Links are skipped, whatever they
// point to. Once `files` holds the cap, the walk stops, with one warning per
// process. Pass depth 0 for a root. Never fails: what cannot be listed or
// read is passed over.
void collect_corpus_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& files,
                          std::uint32_t depth);

}  // namespace tolvar::knowledge
