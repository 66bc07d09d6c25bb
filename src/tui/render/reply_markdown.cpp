#include "tui/render/reply_markdown.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "core/log.hpp"
#include "core/text.hpp"

namespace tolvar::tui::render {

namespace {

bool is_fence_line(std::string_view line) {
  const std::string_view body = text::trim_start(line);
  return body.starts_with("```") || body.starts_with("~~~");
}

bool starts_character(std::string_view bytes, std::size_t at) {
  return at >= bytes.size() || (static_cast<unsigned char>(bytes[at]) & 0xC0) != 0x80;
}

// Marks the cache in use for one render; an exception cannot leave it held.
class CacheUse {
 public:
  explicit CacheUse(StreamRenderCache& cache) : cache_(cache) { cache_.in_use = true; }
  CacheUse(const CacheUse&) = delete;
  CacheUse& operator=(const CacheUse&) = delete;
  ~CacheUse() { cache_.in_use = false; }

 private:
  StreamRenderCache& cache_;
};

}  // namespace

namespace {

// Deeper than this, a line's container markers are hostile rather than
// written: the Markdown parser's time grows with the square of the depth,
// so such a reply is shown as plain text. Every marker that opens a
// container counts, block quotes and both kinds of list alike, since any
// mix of them nests the same way ("1. 1. 1.", "> 1. > 1.").
constexpr std::size_t kMaxContainerDepth = 64;

// The longest list number a list item may carry.
constexpr std::size_t kMaxListNumberDigits = 9;

bool ends_marker(std::string_view line, std::size_t after) {
  return after >= line.size() || line[after] == ' ' || line[after] == '\t';
}

// The length of the container marker that starts at `at`, or 0 when none
// does: ">", a bullet ("-", "*", "+") or a list number ("1." or "1)"), the
// last two followed by white space or the end of the line.
std::size_t container_marker_length(std::string_view line, std::size_t at) {
  const char c = line[at];
  if (c == '>') return 1;
  if (c == '-' || c == '*' || c == '+') return ends_marker(line, at + 1) ? 1 : 0;
  std::size_t digits = 0;
  while (at + digits < line.size() && digits <= kMaxListNumberDigits && line[at + digits] >= '0' &&
         line[at + digits] <= '9')
    ++digits;
  if (digits == 0 || digits > kMaxListNumberDigits || at + digits >= line.size()) return 0;
  const char delimiter = line[at + digits];
  if (delimiter != '.' && delimiter != ')') return 0;
  return ends_marker(line, at + digits + 1) ? digits + 1 : 0;
}

bool nested_too_deep(std::string_view markdown) {
  bool too_deep = false;
  text::for_each_line(markdown, [&](std::string_view line) {
    if (too_deep) return;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i >= line.size()) break;
      const std::size_t marker = container_marker_length(line, i);
      if (marker == 0) break;
      i += marker;
      if (++depth > kMaxContainerDepth) {
        too_deep = true;
        return;
      }
    }
  });
  return too_deep;
}

}  // namespace

std::vector<Spans> render_markdown_safe(std::string_view markdown, toolkit::Color color, const MarkdownOptions& options) {
  if (nested_too_deep(markdown)) {
    std::vector<Spans> plain;
    text::for_each_line(markdown, [&](std::string_view line) { plain.push_back(plain_line(line, color)); });
    return plain;
  }
  try {
    std::vector<Spans> lines = markdown_to_lines(markdown, options);
    if (!lines.empty()) return lines;
    if (text::trim(markdown).empty()) return {};
  } catch (const std::exception& error) {
    log::debug("tolvar::tui", std::string("Markdown rendering failed, showing plain text: ") + error.what());
  }
  std::vector<Spans> plain;
  text::for_each_line(markdown, [&](std::string_view line) { plain.push_back(plain_line(line, color)); });
  return plain;
}

bool in_open_fence(std::string_view markdown, std::size_t position) {
  bool open = false;
  text::for_each_line(markdown.substr(0, std::min(position, markdown.size())), [&](std::string_view line) {
    if (is_fence_line(line)) open = !open;
  });
  return open;
}

namespace {

constexpr std::size_t kSampleBytes = 32;

std::string head_of(std::string_view text) { return std::string(text.substr(0, std::min(text.size(), kSampleBytes))); }

std::string end_of(std::string_view text, std::size_t end) {
  const std::size_t from = end > kSampleBytes ? end - kSampleBytes : 0;
  return std::string(text.substr(from, end - from));
}

// Whether `markdown` is what the cache last saw with text appended to it.
// The App marks a new reply or a rewritten one by a new generation, which
// clears the cache; this catches what slips past that without reading the
// whole text again on every frame: a text that shrank, one whose start or
// last-seen end differs, or one cut inside a character.
bool continues_cached(const StreamRenderCache& cache, std::string_view markdown) {
  const std::size_t n = markdown.size();
  if (n < cache.text_len || n < cache.prefix_len) return false;
  if (cache.prefix_len > 0 && cache.prefix_len < n && !starts_character(markdown, cache.prefix_len)) return false;
  if (!markdown.starts_with(cache.head_sample)) return false;
  return end_of(markdown, cache.text_len) == cache.end_sample;
}

// Reads the complete lines after `cache.scan_pos`, carrying the fence state
// and the two newest paragraph boundaries (just after a "\n\n" outside any
// code fence) past the settled prefix.
void scan_boundaries(StreamRenderCache& cache, std::string_view markdown) {
  const std::size_t n = markdown.size();
  std::size_t line_start = cache.scan_pos;
  while (line_start < n) {
    const std::size_t line_end = markdown.find('\n', line_start);
    if (line_end == std::string_view::npos) break;
    std::string_view line = markdown.substr(line_start, line_end - line_start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (is_fence_line(line)) cache.scan_in_fence = !cache.scan_in_fence;
    const std::size_t i = line_end + 1;
    if (!cache.scan_in_fence && i >= cache.prefix_len + 2 && markdown[i - 2] == '\n') {
      cache.boundary_before_last = cache.last_boundary;
      cache.last_boundary = i;
    }
    line_start = i;
  }
  cache.scan_pos = line_start;
}

}  // namespace

StreamedReply render_streaming_parts(StreamRenderCache& cache, std::string_view markdown, const MarkdownOptions& options) {
  const CacheUse use(cache);
  const toolkit::Color color = options.theme[Role::Text];
  if (!continues_cached(cache, markdown)) cache.clear();
  scan_boundaries(cache, markdown);
  // Everything before the newest boundary but one settles: the newest
  // paragraph may still change what the one before it means (a list that
  // goes on, a table that grows).
  const std::size_t settled = cache.boundary_before_last;
  if (settled > cache.prefix_len) {
    // Only the paragraphs settled since the last call are parsed; the lines
    // of the earlier ones are kept as they are, so a long reply costs one
    // parse of each settled paragraph in all. The empty line between stands
    // for the blank line a whole render puts between two paragraphs.
    const std::string_view fresh = markdown.substr(cache.prefix_len, settled - cache.prefix_len);
    std::vector<Spans> fresh_lines = render_markdown_safe(fresh, color, options);
    if (!fresh_lines.empty()) {
      if (!cache.cached_lines.empty()) cache.cached_lines.emplace_back();
      for (Spans& line : fresh_lines) cache.cached_lines.push_back(std::move(line));
    }
    cache.prefix_len = settled;
    cache.boundary_before_last = 0;
  }
  cache.text_len = markdown.size();
  cache.head_sample = head_of(markdown);
  cache.end_sample = end_of(markdown, markdown.size());
  StreamedReply reply{cache.cached_lines, render_markdown_safe(markdown.substr(cache.prefix_len), color, options)};
  if (!cache.cached_lines.empty() && !reply.tail.empty()) reply.tail.insert(reply.tail.begin(), Spans{});
  return reply;
}

std::vector<Spans> render_streaming_markdown(StreamRenderCache& cache, std::string_view markdown,
                                             const MarkdownOptions& options) {
  StreamedReply reply = render_streaming_parts(cache, markdown, options);
  std::vector<Spans> lines = reply.settled;
  for (Spans& line : reply.tail) lines.push_back(std::move(line));
  return lines;
}

}  // namespace tolvar::tui::render
