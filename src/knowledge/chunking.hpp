#pragma once

// Cutting one document into the chunks of a keyword index. Every text is
// read as Markdown, whatever the file's name: front matter for tags,
// difficulty, quality score and aliases (terms of the document's first chunk
// only), a title, sections at level-2 headings, and
// sections longer than `kMaxSectionBytes` cut at blank lines outside code.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// A section longer than this many bytes is cut at its next blank line.
inline constexpr std::size_t kMaxSectionBytes = 4096;

// The chunks of one document, in document order. `path` is the document's
// path relative to its corpus root with "/" separators; `content` its whole
// UTF-8 text. Empty when the content holds only white space, at least one
// chunk otherwise. Never fails and touches no file.
std::vector<Chunk> chunk_knowledge_file(std::string_view path, std::string_view content);

// A named stretch of a document's text.
struct Section {
  std::string name;
  std::string text;

  bool operator==(const Section&) const = default;
};

// The sections of a cleaned document text: "Overview" for text before the
// first level-2 heading; blank sections dropped; one "Document" section
// holding the whole text when none is left.
std::vector<Section> split_on_h2(std::string_view text);

// A section's text as one piece, or cut at blank lines outside code once a
// piece has reached `kMaxSectionBytes`.
std::vector<std::string> split_long_section(std::string_view text);

}  // namespace tolvar::knowledge
