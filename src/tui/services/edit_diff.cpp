/*
 * Splits both texts into lines, runs them through one diff routine and turns the steps into
 * tagged, numbered lines. The same routine then runs on the words of each removed and added pair
 * to find the byte ranges to mark. Last, lines far from a change are dropped and the rest are cut
 * into hunks. Marking has to come before that cut, which moves the lines out of the list. Tokens
 * are views, so the texts they point into must outlive the diffing.
 */
#include "tui/services/edit_diff.hpp"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace tolvar::tui {

namespace {

using Tokens = std::vector<std::string_view>;

enum class Op : std::uint8_t { Equal, Removed, Added };

struct Step {
  Op op;
  std::string_view token;
};

// The longest-common-subsequence script turning `a` into `b`; within each run
// of changes the removals come before the additions.
std::vector<Step> lcs_script(const Tokens& a, const Tokens& b) {
  dtl::Diff<std::string_view, Tokens> diff(a, b);
  diff.onHuge();
  diff.compose();
  std::vector<Step> steps;
  // Additions wait here until the next common token or the end of the script: add X, delete Y,
  // keep Z comes out as remove Y, add X, keep Z. mark_edited_pairs relies on that order.
  std::vector<Step> added;
  for (const auto& [token, info] : diff.getSes().getSequence()) {
    if (info.type == dtl::SES_ADD) {
      added.push_back({Op::Added, token});
      continue;
    }
    if (info.type == dtl::SES_COMMON) {
      steps.insert(steps.end(), added.begin(), added.end());
      added.clear();
    }
    steps.push_back({info.type == dtl::SES_DELETE ? Op::Removed : Op::Equal, token});
  }
  // A script that ends in changes has no later common token to flush the additions still held.
  steps.insert(steps.end(), added.begin(), added.end());
  return steps;
}

// Lines that keep their line feed: a line with and without one differ.
Tokens lines_of(std::string_view text) {
  Tokens lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    // Ending just past the feed makes "a\nb" the two tokens "a\n" and "b", and leaves no empty
    // token after a final feed.
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// White space is whatever trim_start removes. words_of measures its runs with the same function,
// so the test and the length agree.
bool starts_with_white_space(std::string_view text) {
  return !text.empty() && text::trim_start(text).size() != text.size();
}

// Maximal runs of white space and maximal runs of everything else.
Tokens words_of(std::string_view text) {
  Tokens words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::string_view rest = text.substr(start);
    std::size_t length = 0;
    if (starts_with_white_space(rest)) {
      length = rest.size() - text::trim_start(rest).size();
    } else {
      // Steps by code point, so that a word boundary does not fall inside a multi-byte character.
      while (length < rest.size() && !starts_with_white_space(rest.substr(length))) {
        std::size_t next = length;
        text::next_code_point(rest, next);
        // If the decoder does not move forward, one byte is taken instead, so the loop still ends.
        length = next > length ? next : length + 1;
      }
    }
    words.push_back(rest.substr(0, length));
    start += length;
  }
  return words;
}

// Ranges are half open, and ones that touch are joined: [0, 3) followed by [3, 5) leaves [0, 5).
// Starts must not decrease from call to call, since only the last range is compared.
void add_range(std::vector<std::vector<std::uint64_t>>& ranges, std::uint64_t start, std::uint64_t end) {
  if (!ranges.empty() && start <= ranges.back()[1]) {
    ranges.back()[1] = std::max(ranges.back()[1], end);
    return;
  }
  ranges.push_back({start, end});
}

void mark_words(DiffLine& removed, DiffLine& added) {
  // Lines that differ only in their line feed have equal text by now and get no marks.
  if (removed.text == added.text) return;
  std::vector<std::vector<std::uint64_t>> old_marks;
  std::vector<std::vector<std::uint64_t>> new_marks;
  std::uint64_t old_at = 0;
  std::uint64_t new_at = 0;
  std::uint64_t old_changed = 0;
  std::uint64_t new_changed = 0;
  for (const Step& step : lcs_script(words_of(removed.text), words_of(added.text))) {
    const std::uint64_t length = step.token.size();
    switch (step.op) {
      case Op::Equal:
        old_at += length;
        new_at += length;
        break;
      case Op::Removed:
        add_range(old_marks, old_at, old_at + length);
        old_at += length;
        old_changed += length;
        break;
      case Op::Added:
        add_range(new_marks, new_at, new_at + length);
        new_at += length;
        new_changed += length;
        break;
    }
  }
  const std::size_t longer = std::max<std::size_t>({removed.text.size(), added.text.size(), 1});
  // From "foo bar" to "foo baz", 3 of 7 bytes change, about 0.43, so neither line is marked. From
  // "foo = bar" to "foo = baz" it is 3 of 9, about 0.33, and both lines get the range [6, 9).
  const float share = static_cast<float>(std::max(old_changed, new_changed)) / static_cast<float>(longer);
  if (share > kMaxMarkedShare) return;
  removed.changed = std::move(old_marks);
  added.changed = std::move(new_marks);
}

// Pairs each run of removed lines with the run of added lines right after
// it, in order, and marks the changed words of every pair.
void mark_edited_pairs(std::vector<DiffLine>& lines) {
  std::size_t i = 0;
  while (i < lines.size()) {
    // This also skips added lines with no removed line right before them, so pure insertions get
    // no word marks.
    if (lines[i].tag != "-") {
      ++i;
      continue;
    }
    const std::size_t removed_begin = i;
    while (i < lines.size() && lines[i].tag == "-") ++i;
    const std::size_t added_begin = i;
    while (i < lines.size() && lines[i].tag == "+") ++i;
    // Surplus lines of the longer run stay unpaired: three removed and two added lines give two
    // pairs.
    const std::size_t pairs = std::min(added_begin - removed_begin, i - added_begin);
    for (std::size_t k = 0; k < pairs; ++k) mark_words(lines[removed_begin + k], lines[added_begin + k]);
  }
}

std::vector<DiffHunk> visible_hunks(std::vector<DiffLine> lines) {
  std::vector<bool> visible(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].tag == " ") continue;
    // Compared before subtracting, because an unsigned index would wrap below zero.
    const std::size_t from = i >= kDiffContextLines ? i - kDiffContextLines : 0;
    const std::size_t to = std::min(lines.size() - 1, i + kDiffContextLines);
    for (std::size_t k = from; k <= to; ++k) visible[k] = true;
  }
  std::vector<DiffHunk> hunks;
  bool open = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A hidden line closes the hunk. With three lines of context, two changes with six unchanged
    // lines between them share a hunk, and seven split them.
    if (!visible[i]) {
      open = false;
      continue;
    }
    if (!open) hunks.emplace_back();
    open = true;
    hunks.back().lines.push_back(std::move(lines[i]));
  }
  return hunks;
}

std::string without_line_feed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

FileDiff edit_diff(std::string_view path, std::string_view old_text, std::string_view new_text) {
  FileDiff card;
  card.path = std::string(path);
  std::vector<DiffLine> lines;
  std::uint32_t old_line = 0;
  std::uint32_t new_line = 0;
  for (const Step& step : lcs_script(lines_of(old_text), lines_of(new_text))) {
    DiffLine line;
    line.text = without_line_feed(step.token);
    switch (step.op) {
      case Op::Equal:
        line.tag = " ";
        line.line_no = ++new_line;
        ++old_line;
        break;
      case Op::Removed:
        line.tag = "-";
        line.line_no = ++old_line;
        ++card.removed;
        break;
      case Op::Added:
        line.tag = "+";
        line.line_no = ++new_line;
        ++card.added;
        break;
    }
    lines.push_back(std::move(line));
  }
  mark_edited_pairs(lines);
  card.hunks = visible_hunks(std::move(lines));
  std::size_t shown = 0;
  for (const DiffHunk& hunk : card.hunks) shown += hunk.lines.size();
  // Counts only the lines left after the context cut, so a small edit in a long file does not
  // fold.
  card.collapsed = shown >= kFoldedCardLines;
  return card;
}

}  // namespace tolvar::tui
