#include "knowledge/chunking.hpp"

#include <optional>
#include <utility>

#include "core/text.hpp"
#include "knowledge/front_matter.hpp"
#include "knowledge/markdown_text.hpp"
#include "knowledge/tokenizer.hpp"

namespace tolvar::knowledge {

namespace {

constexpr std::string_view kFrontMatterMark = "---";
constexpr int kHeadingWeight = 2;

struct SplitDocument {
  std::vector<std::string_view> front_matter;
  std::string body;
};

// Front matter stands between a first non-blank line `---` and the next
// `---`; without the closing line the whole content is body.
SplitDocument split_front_matter(std::string_view content) {
  const std::vector<std::string_view> lines = split_lines(content);
  std::size_t open = 0;
  while (open < lines.size() && is_blank(lines[open])) ++open;
  if (open == lines.size() || text::trim(lines[open]) != kFrontMatterMark) return {{}, std::string(content)};
  std::size_t close = open + 1;
  while (close < lines.size() && text::trim(lines[close]) != kFrontMatterMark) ++close;
  if (close == lines.size()) return {{}, std::string(content)};

  SplitDocument out;
  out.front_matter.assign(lines.begin() + static_cast<std::ptrdiff_t>(open + 1),
                          lines.begin() + static_cast<std::ptrdiff_t>(close));
  for (std::size_t i = close + 1; i < lines.size(); ++i) {
    if (i > close + 1) out.body += '\n';
    out.body += lines[i];
  }
  return out;
}

bool is_h1(std::string_view stripped) noexcept { return stripped.starts_with("# "); }

// The first heading `# ` of the body, before any other text (quotes, blank
// lines and fenced blocks are passed over).
std::optional<std::string> heading_title(const std::vector<std::string_view>& lines) {
  bool in_code = false;
  for (const std::string_view line : lines) {
    if (is_fence(line)) {
      in_code = !in_code;
      continue;
    }
    if (in_code) continue;
    const std::string_view stripped = trim_start(line);
    if (stripped.empty() || stripped.starts_with('>')) continue;
    if (is_h1(stripped)) return std::string(text::trim(stripped.substr(2)));
    return std::nullopt;
  }
  return std::nullopt;
}

// The path's last component without its trailing ".md" endings.
std::string title_from_path(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  while (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

// The path's first directory; empty for a bare Markdown file name.
std::string domain_of(std::string_view path) {
  const std::size_t slash = path.find_first_of("/\\");
  const std::string_view first = slash == std::string_view::npos ? path : path.substr(0, slash);
  if (first.empty() || first.ends_with(".md")) return {};
  return std::string(first);
}

// The body from its first real line on: leading blank lines and quotes go,
// and a leading `# ` title line with them.
std::string clean_text(const std::vector<std::string_view>& lines) {
  std::string out;
  bool taking = false;
  for (const std::string_view line : lines) {
    if (!taking) {
      const std::string_view stripped = trim_start(line);
      if (stripped.empty() || stripped.starts_with('>')) continue;
      taking = true;
      if (is_h1(stripped)) continue;
    }
    out += line;
    out += '\n';
  }
  return std::string(trim_start(out));
}

// The document's aliases, one a line. They name the whole document, not a
// section, so only its first chunk holds them (the document's score, which
// every chunk gains a part of, carries their words to the others); in every
// chunk they would make the index larger for no better ranking.
std::string alias_lines(const FrontMatter& labels) {
  std::string out;
  for (const std::string& alias : labels.aliases) {
    out += alias;
    out += '\n';
  }
  return out;
}

Chunk make_chunk(const std::string& title, const std::string& section, std::string_view piece,
                 std::string_view path, const std::string& domain, const FrontMatter& labels,
                 bool first_of_document) {
  Chunk chunk;
  chunk.meta.path = std::string(path);
  chunk.meta.title = title;
  chunk.meta.section = section;
  chunk.meta.tags = labels.tags;
  chunk.meta.domain = domain;
  chunk.meta.difficulty = labels.difficulty;
  chunk.body = std::string(text::trim(piece));
  // What names the chunk's subject (the document's title, its tags, which
  // hold many of its other names, and the section's heading; in the first
  // chunk, the document's aliases too) weighs more than a word of the body:
  // it counts `kHeadingWeight` times.
  std::string heading = title;
  for (const std::string& tag : labels.tags) {
    heading += ' ';
    heading += tag;
  }
  heading += ' ';
  heading += section;
  // Each alias on a line of its own, so no CJK pair or triple spans two.
  if (first_of_document) heading += '\n' + alias_lines(labels);
  std::string token_text;
  for (int i = 0; i < kHeadingWeight; ++i) {
    token_text += heading;
    token_text += '\n';
  }
  token_text += chunk.body;
  chunk.tokens = tokenize_text(token_text);
  chunk.bigram_len = chunk.tokens.size();
  for (std::string& trigram : cjk_trigrams(token_text)) chunk.tokens.push_back(std::move(trigram));
  chunk.quality_score = labels.quality_score;
  return chunk;
}

}  // namespace

std::vector<Section> split_on_h2(std::string_view text) {
  std::vector<Section> sections;
  Section current{"Overview", {}};
  bool in_code = false;
  for (const std::string_view line : split_lines(text)) {
    const std::string_view stripped = trim_start(line);
    if (is_fence(line)) {
      in_code = !in_code;
    } else if (!in_code && stripped.starts_with("## ")) {
      sections.push_back(std::move(current));
      current = Section{std::string(text::trim(stripped.substr(3))), {}};
      continue;
    }
    current.text += line;
    current.text += '\n';
  }
  sections.push_back(std::move(current));
  std::erase_if(sections, [](const Section& s) { return is_blank(s.text); });
  if (sections.empty()) sections.push_back(Section{"Document", std::string(text)});
  return sections;
}

std::vector<std::string> split_long_section(std::string_view text) {
  if (text.size() <= kMaxSectionBytes) return {std::string(text)};
  std::vector<std::string> pieces;
  std::string buffer;
  bool in_code = false;
  for (const std::string_view line : split_lines(text)) {
    if (is_fence(line)) {
      in_code = !in_code;
    } else if (!in_code && is_blank(line) && buffer.size() >= kMaxSectionBytes) {
      // A buffer of white space only is kept, and grows on.
      if (!is_blank(buffer)) pieces.push_back(std::exchange(buffer, {}));
      continue;
    }
    buffer += line;
    buffer += '\n';
  }
  if (!is_blank(buffer)) pieces.push_back(std::move(buffer));
  if (pieces.empty()) pieces.emplace_back(text);
  return pieces;
}

std::vector<Chunk> chunk_knowledge_file(std::string_view path, std::string_view content) {
  if (is_blank(content)) return {};
  const SplitDocument document = split_front_matter(content);
  const FrontMatter labels = parse_front_matter(document.front_matter);
  const std::vector<std::string_view> body_lines = split_lines(document.body);
  const std::string title = heading_title(body_lines).value_or(title_from_path(path));
  const std::string domain = domain_of(path);

  std::vector<Chunk> chunks;
  for (const Section& section : split_on_h2(clean_text(body_lines)))
    for (const std::string& piece : split_long_section(section.text))
      chunks.push_back(make_chunk(title, section.name, piece, path, domain, labels, chunks.empty()));
  return chunks;
}

}  // namespace tolvar::knowledge
