// The pre-tokenisers: they cut normalised text into the words the sub-word
// model sees.

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "knowledge/embed/onig_regex.hpp"
#include "knowledge/embed/tokenizer_parts.hpp"
#include "knowledge/embed/tokenizer_unicode.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {

// Cuts pieces of text into smaller ones, mostly by finding byte ranges and letting a behaviour
// decide what becomes of them. `split_all` runs a finder over each piece and passes the ranges to
// `split_piece`, which does the cutting; the marker and byte-level schemes also rewrite the text.
// Pieces carry a flag for the start of the input, which `split_piece` hands on and the marker
// scheme "first" reads. `parse_pre_tokenizer` builds the stages from JSON, and a sequence feeds
// each stage the pieces of the one before.
enum class Behavior { removed, isolated, merged_with_previous, merged_with_next, contiguous };

// A half-open byte range within one piece. `is_match` already has `invert` applied, so the
// behaviours need not know about it.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  bool is_match = false;
};

using Matches = std::vector<std::pair<std::size_t, std::size_t>>;

// Cuts `piece` at `matches` (sorted, non-overlapping byte ranges) and keeps
// the stretches as `behavior` says; empty stretches are dropped.
void split_piece(const Piece& piece, const Matches& matches, Behavior behavior, bool invert, Pieces& out) {
  // The spans cover the whole piece in order. For "a-b" with the match [1, 2) they are [0, 1), [1,
  // 2) and [2, 3), and only the middle one is a match unless `invert` swaps the roles.
  std::vector<Span> spans;
  std::size_t previous = 0;
  for (const auto& [start, end] : matches) {
    if (previous < start) spans.push_back({previous, start, invert});
    spans.push_back({start, end, !invert});
    previous = end;
  }
  if (previous < piece.text.size()) spans.push_back({previous, piece.text.size(), invert});

  std::vector<Span> kept;
  bool previous_match = false;
  switch (behavior) {
    case Behavior::removed:
      for (const Span& span : spans) {
        if (!span.is_match) kept.push_back(span);
      }
      break;
    // Needs no work: the loop at the end reads `spans` directly for this case, and `kept` stays
    // empty.
    case Behavior::isolated:
      break;
    case Behavior::merged_with_previous:
      for (const Span& span : spans) {
        // Only the first match of a run joins the text before it. With each "-" a match, "a-b--c"
        // gives "a-", "b-", "-", "c".
        if (span.is_match && !previous_match && !kept.empty()) {
          kept.back().end = span.end;
        } else {
          kept.push_back(span);
        }
        previous_match = span.is_match;
      }
      break;
    case Behavior::merged_with_next:
      // Walks backwards so that "next" is the span just kept; the reversal afterwards restores
      // text order. "a-b--c" gives "a", "-b", "-", "-c".
      for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->is_match && !previous_match && !kept.empty()) {
          kept.back().start = it->start;
        } else {
          kept.push_back(*it);
        }
        previous_match = it->is_match;
      }
      std::reverse(kept.begin(), kept.end());
      break;
    case Behavior::contiguous:
      for (const Span& span : spans) {
        // Fuses neighbours of the same kind, so "a-b--c" gives "a", "-", "b", "--", "c". The
        // `kept.empty()` test covers the first span, which has nothing to join although
        // `previous_match` starts as false.
        if (span.is_match == previous_match && !kept.empty()) {
          kept.back().end = span.end;
        } else {
          kept.push_back(span);
        }
        previous_match = span.is_match;
      }
      break;
  }
  for (const Span& span : behavior == Behavior::isolated ? spans : kept) {
    // A pattern may match the empty string, which yields a span without text.
    if (span.start == span.end) continue;
    // The flag survives only in a span that starts at byte 0. If a leading space was removed from
    // " a", the piece "a" starts at byte 1 and no longer counts as the start of the text.
    out.push_back(Piece{piece.text.substr(span.start, span.end - span.start), piece.at_text_start && span.start == 0});
  }
}

// Each character for which `predicate` holds is a match of its own.
Matches char_matches(std::string_view text, const std::function<bool(char32_t)>& predicate) {
  Matches matches;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Saved first because `next_code_point` moves `pos` past the character. The match is thus a
    // range of bytes: the "!" in "é!" is [2, 3).
    const std::size_t start = pos;
    if (predicate(text::next_code_point(text, pos))) matches.emplace_back(start, pos);
  }
  return matches;
}

// The finder sees one piece at a time, so a match cannot reach across a cut made by an earlier
// stage.
void split_all(Pieces& pieces, const std::function<Matches(std::string_view)>& find, Behavior behavior, bool invert) {
  Pieces out;
  out.reserve(pieces.size());
  for (const Piece& piece : pieces) split_piece(piece, find(piece.text), behavior, invert, out);
  pieces = std::move(out);
}

bool is_bert_punctuation(char32_t c) { return is_ascii_punctuation(c) || is_punctuation(c); }

// White space goes first, then each punctuation character becomes a piece of its own: "Hi, you!"
// gives "Hi", ",", "you", "!".
class BertPreTokenizer final : public PreTokenizer {
 public:
  void pre_tokenize(Pieces& pieces) const override {
    split_all(pieces, [](std::string_view text) { return char_matches(text, is_white_space); }, Behavior::removed, false);
    split_all(pieces, [](std::string_view text) { return char_matches(text, is_bert_punctuation); }, Behavior::isolated,
              false);
  }
};

class WhitespaceSplit final : public PreTokenizer {
 public:
  void pre_tokenize(Pieces& pieces) const override {
    split_all(pieces, [](std::string_view text) { return char_matches(text, is_white_space); }, Behavior::removed, false);
  }
};

class PunctuationPreTokenizer final : public PreTokenizer {
 public:
  explicit PunctuationPreTokenizer(Behavior behavior) : behavior_(behavior) {}
  void pre_tokenize(Pieces& pieces) const override {
    split_all(pieces, [](std::string_view text) { return char_matches(text, is_bert_punctuation); }, behavior_, false);
  }

 private:
  Behavior behavior_;
};

class DigitsPreTokenizer final : public PreTokenizer {
 public:
  explicit DigitsPreTokenizer(bool individual) : individual_(individual) {}
  void pre_tokenize(Pieces& pieces) const override {
    // Each digit is a separate match, and the behaviour decides whether a run stays together:
    // "a12b" gives "a", "1", "2", "b" when isolated and "a", "12", "b" when contiguous.
    split_all(pieces, [](std::string_view text) { return char_matches(text, is_numeric); },
              individual_ ? Behavior::isolated : Behavior::contiguous, false);
  }

 private:
  bool individual_;
};

// Splits with a regular expression or a literal string.
class PatternSplit final : public PreTokenizer {
 public:
  PatternSplit(TextPattern pattern, Behavior behavior, bool invert)
      : pattern_(std::move(pattern)), behavior_(behavior), invert_(invert) {}
  void pre_tokenize(Pieces& pieces) const override {
    split_all(pieces, [this](std::string_view text) { return pattern_.find_all(text); }, behavior_, invert_);
  }

 private:
  TextPattern pattern_;
  Behavior behavior_;
  bool invert_;
};

enum class PrependScheme { always, first, never };

// Turns spaces into a visible marker and, if `split_` is set, cuts in front of each marker. With
// the scheme `always` and "_" as the marker, "hello world" becomes "_hello_world" and then
// "_hello", "_world".
class MetaspacePreTokenizer final : public PreTokenizer {
 public:
  MetaspacePreTokenizer(std::string replacement, PrependScheme scheme, bool split)
      : replacement_(std::move(replacement)), scheme_(scheme), split_(split) {}

  void pre_tokenize(Pieces& pieces) const override {
    Pieces out;
    for (Piece& piece : pieces) {
      std::string replaced;
      replaced.reserve(piece.text.size());
      // Going byte by byte is fine here, since a space byte never occurs inside a longer UTF-8
      // sequence.
      for (const char c : piece.text) {
        if (c == ' ') {
          replaced += replacement_;
        } else {
          replaced.push_back(c);
        }
      }
      // Text that began with a space already has its marker, so " hi" becomes "_hi" and not
      // "__hi".
      const bool starts_with_marker = replaced.compare(0, replacement_.size(), replacement_) == 0;
      if (!starts_with_marker &&
          (scheme_ == PrependScheme::always || (scheme_ == PrependScheme::first && piece.at_text_start))) {
        replaced.insert(0, replacement_);
      }
      Piece rewritten{std::move(replaced), piece.at_text_start};
      if (split_) {
        TextPattern marker;
        marker.literal = replacement_;
        // The marker stays with the word after it. Of two markers in a row only the second joins
        // the word: "_a__b" gives "_a", "_", "_b".
        split_piece(rewritten, marker.find_all(rewritten.text), Behavior::merged_with_next, false, out);
      } else if (!rewritten.text.empty()) {
        out.push_back(std::move(rewritten));
      }
    }
    pieces = std::move(out);
  }

 private:
  std::string replacement_;
  PrependScheme scheme_;
  bool split_;
};

// Bytes to printable characters: the visible ASCII and Latin-1 bytes stand
// for themselves, every other byte for a character from U+0100 on.
std::array<std::string, 256> byte_characters() {
  std::array<std::string, 256> table;
  // Bytes that are not visible take the next free character in byte order. Bytes 0 to 32 are the
  // first 33 of them, so the space, byte 32, becomes 256 + 32 = U+0120. As the visible bytes stay
  // below 256, no two bytes share a character.
  char32_t next = 256;
  for (int b = 0; b < 256; ++b) {
    const bool visible = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
    std::string character;
    // `next` advances only for bytes that are not visible, because the conditional evaluates just
    // one branch.
    text::append_utf8(character, visible ? static_cast<char32_t>(b) : next++);
    table[static_cast<std::size_t>(b)] = std::move(character);
  }
  return table;
}

class ByteLevelPreTokenizer final : public PreTokenizer {
 public:
  ByteLevelPreTokenizer(bool add_prefix_space, bool use_regex)
      : add_prefix_space_(add_prefix_space), bytes_(byte_characters()) {
    if (use_regex) {
      // A word takes one leading space with it: "Hello world" gives "Hello", " world". The
      // lookahead leaves the last space of a run to the word that follows, so "a  b" gives "a", "
      // ", " b". Compiled once here and reused by each call.
      words_ = std::make_unique<const OnigPattern>(
          R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)");
    }
  }

  void pre_tokenize(Pieces& pieces) const override {
    Pieces split;
    for (Piece& piece : pieces) {
      // Applies to each incoming piece, not just the one at the start of the text. An empty piece
      // becomes a single space.
      if (add_prefix_space_ && (piece.text.empty() || piece.text.front() != ' ')) piece.text.insert(0, " ");
      if (words_) {
        split_piece(piece, words_->find_all(piece.text), Behavior::isolated, false, split);
      } else if (!piece.text.empty()) {
        split.push_back(std::move(piece));
      }
    }
    // The mapping must follow the split, because the pattern looks for real spaces and letters,
    // which the mapped text no longer shows.
    for (Piece& piece : split) {
      std::string mapped;
      // The table's characters take at most two bytes in UTF-8, so this is enough for the whole
      // piece.
      mapped.reserve(piece.text.size() * 2);
      // The cast keeps the index within 0 to 255 where `char` is signed. "é", the bytes 0xC3 0xA9,
      // becomes the two characters "Ã©".
      for (const char c : piece.text) mapped += bytes_[static_cast<unsigned char>(c)];
      piece.text = std::move(mapped);
    }
    pieces = std::move(split);
  }

 private:
  bool add_prefix_space_;
  std::array<std::string, 256> bytes_;
  std::unique_ptr<const OnigPattern> words_;
};

class SequencePreTokenizer final : public PreTokenizer {
 public:
  explicit SequencePreTokenizer(std::vector<std::unique_ptr<PreTokenizer>> steps) : steps_(std::move(steps)) {}
  void pre_tokenize(Pieces& pieces) const override {
    for (const auto& step : steps_) step->pre_tokenize(pieces);
  }

 private:
  std::vector<std::unique_ptr<PreTokenizer>> steps_;
};

// Without a `fallback` the key is required: Split passes none, while Punctuation falls back to
// `isolated`.
Behavior parse_behavior(const Json& component, const std::string& path, std::optional<Behavior> fallback) {
  const Json* value = optional(component, "behavior");
  if (value == nullptr) {
    if (fallback) return *fallback;
    fail_at(child_path(path, "behavior"), "missing");
  }
  // A value that is not a string becomes an empty name, which matches no behaviour and so ends in
  // the error below.
  const std::string name = value->is_string() ? value->get<std::string>() : std::string();
  if (name == "Removed") return Behavior::removed;
  if (name == "Isolated") return Behavior::isolated;
  if (name == "MergedWithPrevious") return Behavior::merged_with_previous;
  if (name == "MergedWithNext") return Behavior::merged_with_next;
  if (name == "Contiguous") return Behavior::contiguous;
  fail_at(child_path(path, "behavior"), "unsupported split behavior " + value->dump());
}

std::unique_ptr<PreTokenizer> parse_metaspace(const Json& component, const std::string& path) {
  std::string replacement = "\xE2\x96\x81";  // U+2581
  if (const Json* value = optional(component, "replacement")) {
    // Counts characters, not bytes: the default marker is one character of three bytes.
    if (!value->is_string() || value->get<std::string>().empty() || text::char_count(value->get<std::string>()) != 1) {
      fail_at(child_path(path, "replacement"), "expected one character");
    }
    replacement = value->get<std::string>();
  }
  PrependScheme scheme = PrependScheme::always;
  // `prepend_scheme` takes precedence; `add_prefix_space` is looked at only when it is absent or
  // null, and can choose just `always` or `never`.
  if (const Json* value = optional(component, "prepend_scheme")) {
    const std::string name = value->is_string() ? value->get<std::string>() : std::string();
    if (name == "always") {
      scheme = PrependScheme::always;
    } else if (name == "first") {
      scheme = PrependScheme::first;
    } else if (name == "never") {
      scheme = PrependScheme::never;
    } else {
      fail_at(child_path(path, "prepend_scheme"), "unsupported prepend scheme " + value->dump());
    }
  } else if (optional(component, "add_prefix_space") != nullptr) {
    scheme = optional_bool(component, "add_prefix_space", true, path) ? PrependScheme::always : PrependScheme::never;
  }
  return std::make_unique<MetaspacePreTokenizer>(std::move(replacement), scheme,
                                                 optional_bool(component, "split", true, path));
}

}  // namespace

std::unique_ptr<PreTokenizer> parse_pre_tokenizer(const Json& component, const std::string& path) {
  const std::string type = component_type(component, path);
  if (type == "BertPreTokenizer") return std::make_unique<BertPreTokenizer>();
  if (type == "Whitespace") {
    TextPattern words;
    // Runs of word characters and runs of other visible characters both match, so "Hi, you" gives
    // "Hi", ",", "you". Inverting makes the gaps the matches that `removed` drops.
    words.regex = std::make_shared<const OnigPattern>(R"(\w+|[^\w\s]+)");
    // The words are kept, what lies between them is dropped.
    return std::make_unique<PatternSplit>(std::move(words), Behavior::removed, true);
  }
  if (type == "WhitespaceSplit") return std::make_unique<WhitespaceSplit>();
  if (type == "Metaspace") return parse_metaspace(component, path);
  if (type == "Split") {
    return std::make_unique<PatternSplit>(parse_pattern(component, path), parse_behavior(component, path, std::nullopt),
                                          optional_bool(component, "invert", false, path));
  }
  if (type == "ByteLevel") {
    return std::make_unique<ByteLevelPreTokenizer>(optional_bool(component, "add_prefix_space", true, path),
                                                   optional_bool(component, "use_regex", true, path));
  }
  if (type == "Punctuation") {
    return std::make_unique<PunctuationPreTokenizer>(parse_behavior(component, path, Behavior::isolated));
  }
  if (type == "Digits") {
    return std::make_unique<DigitsPreTokenizer>(optional_bool(component, "individual_digits", false, path));
  }
  if (type == "Sequence") {
    const std::string steps_path = child_path(path, "pretokenizers");
    const Json& steps = require_array(component, "pretokenizers", path);
    std::vector<std::unique_ptr<PreTokenizer>> parsed;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // Each step is parsed by the same function, so sequences may nest, and the index in the path
      // tells which step failed.
      parsed.push_back(parse_pre_tokenizer(steps[i], index_path(steps_path, i)));
    }
    return std::make_unique<SequencePreTokenizer>(std::move(parsed));
  }
  unsupported("pre-tokenizer", type, path);
}

}  // namespace tolvar::knowledge::embed::detail
