/*
 * Turns an old and a new text into a diff card and puts it in the transcript. Both texts are cut
 * into lines, diff_tokens aligns them into equal, removed and added steps, and compute_file_diff
 * numbers those steps as DiffLines. The same token diff then runs on the words of paired old and
 * new lines to mark what changed inside them, and last the lines are moved into hunks. Tokens and
 * steps are views into the source texts, which must outlive them; a DiffLine is given its own
 * string.
 */
#include "tui/app/diff_cards.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include <dtl/dtl.hpp>

#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "tui/app/tool_lines.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

constexpr std::size_t kContextLines = 3;
// Compared with the lines of all hunks together, context included, not with the number of changed
// lines.
constexpr std::size_t kFoldAtLines = 25;
// Upper limit for the changed part of an edited line, in bytes of the longer version; at exactly
// this share the marks are still kept.
constexpr float kMaxMarkedShare = 0.4f;

enum class Op : std::uint8_t { Equal, Removed, Added };

// One line or one word of an edit script, depending on what diff_tokens was given. The token views
// the text itself, not the token list, so it stays valid when a temporary list is gone.
struct Step {
  Op op;
  std::string_view token;
};

using Tokens = std::vector<std::string_view>;

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Appends to `pairs` the positions of a longest common subsequence of
// a[a_from, a_to) and b[b_from, b_to). A token found on one side only can
// never be common, so those are set aside first (a whole rewrite, or the
// edited lines between kept ones, then costs nothing); what is left runs
// through dtl's O(NP) search, whose memory stays bounded however long the
// sides are.
void common_pairs_in(const Tokens& a, std::size_t a_from, std::size_t a_to, const Tokens& b, std::size_t b_from,
                     std::size_t b_to, Pairs& pairs) {
  if (a_from == a_to || b_from == b_to) return;
  const std::unordered_set<std::string_view> in_a(a.begin() + static_cast<std::ptrdiff_t>(a_from),
                                                  a.begin() + static_cast<std::ptrdiff_t>(a_to));
  const std::unordered_set<std::string_view> in_b(b.begin() + static_cast<std::ptrdiff_t>(b_from),
                                                  b.begin() + static_cast<std::ptrdiff_t>(b_to));
  // Positions in the full sequences of the tokens that survive the filter. The search below sees
  // only the filtered copies, so these lists translate its results back. With a = {x, k, y} and b
  // = {k, z}, kept_a is {1}, kept_b is {0}, and the resulting pair is (1, 0).
  std::vector<std::size_t> kept_a;
  std::vector<std::size_t> kept_b;
  for (std::size_t i = a_from; i < a_to; ++i)
    if (in_b.contains(a[i])) kept_a.push_back(i);
  for (std::size_t j = b_from; j < b_to; ++j)
    if (in_a.contains(b[j])) kept_b.push_back(j);
  if (kept_a.empty() || kept_b.empty()) return;

  Tokens shared_a;
  Tokens shared_b;
  shared_a.reserve(kept_a.size());
  shared_b.reserve(kept_b.size());
  for (std::size_t i : kept_a) shared_a.push_back(a[i]);
  for (std::size_t j : kept_b) shared_b.push_back(b[j]);

  dtl::Diff<std::string_view, Tokens> diff(shared_a, shared_b);
  diff.compose();
  // Cursors into kept_a and kept_b: a common element consumes one from both sides, a deletion one
  // from a, an addition one from b. Skipping a step here would shift every later pair.
  std::size_t ka = 0;
  std::size_t kb = 0;
  for (const auto& element : diff.getSes().getSequence()) {
    switch (element.second.type) {
      case dtl::SES_COMMON: pairs.emplace_back(kept_a[ka++], kept_b[kb++]); break;
      case dtl::SES_DELETE: ++ka; break;
      case dtl::SES_ADD: ++kb; break;
      default: break;
    }
  }
}

// The shortest edit script from `a` to `b`. Between two common tokens the
// removed ones come first, then the added ones, so an edited line reads as
// the old line followed by its replacement.
std::vector<Step> diff_tokens(const Tokens& a, const Tokens& b) {
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  // The suffix may only use what the prefix left over, so no token is paired twice. For {x, x}
  // against {x, x, x} the head takes 2, nothing of a is left, the tail stays 0, and one x is
  // reported as added.
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;

  // Filled in rising order on both sides: prefix, middle, then suffix from its first token on. The
  // loop below walks forward only and depends on that order.
  Pairs pairs;
  for (std::size_t i = 0; i < head; ++i) pairs.emplace_back(i, i);
  common_pairs_in(a, head, a.size() - tail, b, head, b.size() - tail, pairs);
  for (std::size_t k = tail; k > 0; --k) pairs.emplace_back(a.size() - k, b.size() - k);

  std::vector<Step> steps;
  // A common pair yields one step instead of two: sizes 5 and 4 with 3 pairs give 6 steps.
  steps.reserve(a.size() + b.size() - pairs.size());
  std::size_t next_a = 0;
  std::size_t next_b = 0;
  // Emits everything before the next common pair, removals first. mark_edited_pairs relies on this
  // order to find an added run directly behind its removed run.
  const auto gap_until = [&](std::size_t end_a, std::size_t end_b) {
    for (; next_a < end_a; ++next_a) steps.push_back({Op::Removed, a[next_a]});
    for (; next_b < end_b; ++next_b) steps.push_back({Op::Added, b[next_b]});
  };
  for (const auto& [i, j] : pairs) {
    gap_until(i, j);
    steps.push_back({Op::Equal, a[i]});
    ++next_a;
    ++next_b;
  }
  // Tokens behind the last common pair, or all tokens when there is none.
  gap_until(a.size(), b.size());
  return steps;
}

// Lines that keep their line feed, so a last line with and without one differ.
Tokens split_keeping_newlines(std::string_view text) {
  // "a\nb" gives "a\n" and "b"; an empty text gives no lines at all, so a new file diffs as
  // additions only.
  Tokens lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Whether the character at `pos` is white space; advances `pos` past it.
// Bytes that are not well-formed UTF-8 count as one non-space character.
bool white_space_at(std::string_view text, std::size_t& pos, bool valid_utf8) {
  // Decoding is not possible here, so the text is stepped through byte by byte and only ASCII
  // bytes can count as white space.
  if (!valid_utf8) {
    const auto byte = static_cast<unsigned char>(text[pos++]);
    return byte < 0x80 && agent::state::is_white_space(byte);
  }
  return agent::state::is_white_space(text::next_code_point(text, pos));
}

// Maximal runs of white space and maximal runs of everything else.
Tokens split_words(std::string_view text) {
  // The tokens cover the text without gaps, "a  b" giving "a", "  " and "b", so adding up their
  // lengths yields byte offsets into the line.
  Tokens words;
  const bool valid = text::is_valid_utf8(text);
  std::size_t start = 0;
  std::size_t pos = 0;
  bool run_is_space = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool space = white_space_at(text, pos, valid);
    // At the first character the run is still empty and run_is_space has no meaning yet; at >
    // start keeps that from pushing an empty token.
    if (at > start && space != run_is_space) {
      words.push_back(text.substr(start, at - start));
      start = at;
    }
    run_is_space = space;
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

using Ranges = std::vector<std::vector<std::uint64_t>>;

// Starts must arrive in rising order. A range that touches the last one extends it, so a changed
// word at 4 to 5 followed by a changed space at 5 to 6 becomes the single range 4 to 6.
void add_range(Ranges& ranges, std::uint64_t start, std::uint64_t end) {
  if (!ranges.empty() && start <= ranges.back()[1]) {
    ranges.back()[1] = std::max(ranges.back()[1], end);
    return;
  }
  ranges.push_back({start, end});
}

// Marks the changed words of an edited pair, unless so much changed that
// the lines read better as plainly replaced.
void mark_changed_words(DiffLine& removed, DiffLine& added) {
  // Happens when a pair differs only in its final line feed, which was stripped from the text:
  // there are no words to mark.
  if (removed.text == added.text) return;
  Ranges removed_marks;
  Ranges added_marks;
  std::uint64_t removed_bytes = 0;
  std::uint64_t added_bytes = 0;
  // Byte offsets into the removed and the added text. Equal tokens advance both, the others only
  // their own side.
  std::uint64_t old_at = 0;
  std::uint64_t new_at = 0;
  for (const Step& step : diff_tokens(split_words(removed.text), split_words(added.text))) {
    const std::uint64_t length = step.token.size();
    switch (step.op) {
      case Op::Equal:
        old_at += length;
        new_at += length;
        break;
      case Op::Removed:
        add_range(removed_marks, old_at, old_at + length);
        removed_bytes += length;
        old_at += length;
        break;
      case Op::Added:
        add_range(added_marks, new_at, new_at + length);
        added_bytes += length;
        new_at += length;
        break;
    }
  }
  // The side with more changed bytes decides. "let a = 1;" to "let b = 1;" changes 1 of 10 bytes,
  // share 0.1, and marks 4 to 5 on both lines. "ab" to "ab cd" adds 3 of 5 bytes, share 0.6, and
  // stays unmarked. The 1 keeps the divisor above zero.
  const std::uint64_t longer = std::max<std::uint64_t>({removed.text.size(), added.text.size(), 1});
  const float share = static_cast<float>(std::max(removed_bytes, added_bytes)) / static_cast<float>(longer);
  if (share > kMaxMarkedShare) return;
  removed.changed = std::move(removed_marks);
  added.changed = std::move(added_marks);
}

// Pairs the k-th line of each removed run with the k-th line of the added
// run right after it.
void mark_edited_pairs(std::vector<DiffLine>& lines) {
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].tag != "-") {
      ++i;
      continue;
    }
    std::size_t removed_end = i;
    while (removed_end < lines.size() && lines[removed_end].tag == "-") ++removed_end;
    std::size_t added_end = removed_end;
    while (added_end < lines.size() && lines[added_end].tag == "+") ++added_end;
    // Three removed lines followed by two added ones make two pairs; the third removed line gets
    // no marks. An added run without removed lines before it is never paired.
    const std::size_t pairs = std::min(removed_end - i, added_end - removed_end);
    for (std::size_t k = 0; k < pairs; ++k) mark_changed_words(lines[i + k], lines[removed_end + k]);
    i = added_end;
  }
}

// Consumes the lines: those shown are moved into the hunks, so `lines` must not be read
// afterwards. Contexts that overlap or touch merge. Changes at indexes 0 and 7 show 0 to 3 and 4
// to 10, one hunk; at 0 and 8, index 4 stays hidden and splits them in two.
std::vector<DiffHunk> group_into_hunks(std::vector<DiffLine>& lines) {
  std::vector<bool> visible(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].tag == " ") continue;
    const std::size_t first = i >= kContextLines ? i - kContextLines : 0;
    const std::size_t last = std::min(i + kContextLines, lines.size() - 1);
    for (std::size_t j = first; j <= last; ++j) visible[j] = true;
  }
  std::vector<DiffHunk> hunks;
  bool in_hunk = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!visible[i]) {
      in_hunk = false;
      continue;
    }
    if (!in_hunk) hunks.emplace_back();
    in_hunk = true;
    hunks.back().lines.push_back(std::move(lines[i]));
  }
  return hunks;
}

// Only the line feed goes; a carriage return before it stays part of the text.
std::string without_line_feed(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return std::string(line);
}

std::uint32_t saturating_u32(std::size_t value) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(value, UINT32_MAX));
}

}  // namespace

FileDiff compute_file_diff(std::string_view path, std::string_view old_text, std::string_view new_text) {
  FileDiff diff;
  diff.path = std::string(path);
  std::vector<DiffLine> lines;
  std::size_t old_line = 0;
  std::size_t new_line = 0;
  std::size_t added = 0;
  std::size_t removed = 0;
  for (const Step& step : diff_tokens(split_keeping_newlines(old_text), split_keeping_newlines(new_text))) {
    DiffLine line{.tag = {}, .line_no = {}, .text = without_line_feed(step.token), .changed = {}};
    switch (step.op) {
      case Op::Equal:
        line.tag = " ";
        line.line_no = saturating_u32(++new_line);
        ++old_line;
        break;
      case Op::Removed:
        line.tag = "-";
        line.line_no = saturating_u32(++old_line);
        ++removed;
        break;
      case Op::Added:
        line.tag = "+";
        line.line_no = saturating_u32(++new_line);
        ++added;
        break;
    }
    lines.push_back(std::move(line));
  }
  diff.added = saturating_u32(added);
  diff.removed = saturating_u32(removed);
  // Must run before the grouping, which moves the lines away and drops the unchanged ones far from
  // a change.
  mark_edited_pairs(lines);
  diff.hunks = group_into_hunks(lines);
  std::size_t shown = 0;
  for (const DiffHunk& hunk : diff.hunks) shown += hunk.lines.size();
  diff.collapsed = shown >= kFoldAtLines;
  return diff;
}

bool hunks_equal(const std::vector<DiffHunk>& a, const std::vector<DiffHunk>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t h = 0; h < a.size(); ++h) {
    if (a[h].lines.size() != b[h].lines.size()) return false;
    for (std::size_t i = 0; i < a[h].lines.size(); ++i) {
      const DiffLine& x = a[h].lines[i];
      const DiffLine& y = b[h].lines[i];
      if (x.tag != y.tag || x.line_no != y.line_no || x.text != y.text || x.changed != y.changed) return false;
    }
  }
  return true;
}

void push_edit_diff(App& app, std::string_view path, std::string_view old_text, std::string_view new_text) {
  FileDiff diff = compute_file_diff(path, old_text, new_text);
  // No hunks means the texts are identical, so "Write" appears here only when both are empty.
  if (diff.hunks.empty()) {
    push_tool_start(app, old_text.empty() ? "Write" : "Edit", path);
    return;
  }
  // Only the newest entry is compared, so the same edit is shown again once something else has
  // been pushed in between. The cheap fields are tested before the hunks.
  if (!app.transcript.empty()) {
    if (const auto* newest = std::get_if<FileDiff>(&app.transcript.back().kind);
        newest != nullptr && newest->path == diff.path && newest->added == diff.added &&
        newest->removed == diff.removed && newest->collapsed == diff.collapsed && hunks_equal(newest->hunks, diff.hunks)) {
      return;
    }
  }
  // Reached only when a card is really pushed; a repeated card leaves the batch name as it was.
  app.tool_batch_name.reset();
  push_entry(app, ChatMessage{.role = ChatRole::Host, .kind = std::move(diff), .collapsed = false});
}

}  // namespace tolvar::tui
