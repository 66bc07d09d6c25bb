/*
 * Cuts added tokens whole out of a text, so that the rest can go on to the sub-word model as
 * separate segments. Parsing checks each definition against the model's vocabulary and the ids
 * seen so far, then files it under the matcher for raw or for normalised text. Splitting runs the
 * raw matcher first, normalises the text left between its hits, and runs the second matcher over
 * that. The order matters because normalising first could change the very characters a raw token
 * is looked for by. The normalizer given to the split has to be the one used in parsing, since the
 * stored match texts went through it.
 */
#include "knowledge/embed/tokenizer_added.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/text.hpp"
#include "knowledge/embed/tokenizer_unicode.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {

// Decodes the character that ends a non-empty text by stepping back over UTF-8 continuation bytes
// (10xxxxxx) to its lead byte. In "aé", three bytes long, the position goes from 3 to 2 to 1, and
// decoding starts at byte 1.
char32_t last_char(std::string_view text) {
  std::size_t pos = text.size();
  while (pos > 0 && (static_cast<unsigned char>(text[pos - 1]) & 0xC0) == 0x80) --pos;
  if (pos > 0) --pos;
  return text::next_code_point(text, pos);
}

char32_t first_char(std::string_view text) {
  std::size_t pos = 0;
  return text::next_code_point(text, pos);
}

// Start of the white space that ends `text`.
std::size_t trailing_space_start(std::string_view text) { return text::trim_end(text).size(); }

// Length of the white space that starts `text`.
std::size_t leading_space_length(std::string_view text) { return text.size() - text::trim_start(text).size(); }

}  // namespace

// Works on the definition's root; a missing or null list gives an empty vocabulary. The model must
// already be built, because each id and text is checked against it.
AddedVocabulary AddedVocabulary::parse(const Json& root, const std::string& path, const Model& model,
                                       const Normalizer* normalizer) {
  AddedVocabulary out;
  const Json* list = optional(root, "added_tokens");
  if (list == nullptr) return out;
  const std::string list_path = child_path(path, "added_tokens");
  if (!list->is_array()) fail_at(list_path, "expected an array");
  // Content by id, for telling a harmless repeat from two tokens that claim one id.
  std::map<std::uint32_t, std::string> seen;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string at = index_path(list_path, i);
    const Json& entry = require_object_value((*list)[i], at);
    const std::uint32_t id = require_id(require(entry, "id", at), child_path(at, "id"));
    const std::string content = require_string(entry, "content", at);
    if (!text::is_valid_utf8(content)) fail_at(child_path(at, "content"), "not UTF-8");
    const auto earlier = seen.find(id);
    if (earlier != seen.end() && earlier->second != content) {
      fail_at(child_path(at, "id"), "id " + std::to_string(id) + " is already the added token '" + earlier->second + "'");
    }
    // The clash is checked in both directions: the text must not have another id in the
    // vocabulary, and the id must not belong to another text. A token the vocabulary holds under
    // the same id passes both.
    if (const auto vocab_id = model.token_to_id(content); vocab_id && *vocab_id != id) {
      fail_at(child_path(at, "id"), "'" + content + "' has id " + std::to_string(*vocab_id) + " in the vocabulary");
    }
    if (const auto vocab_token = model.id_to_token(id); vocab_token && *vocab_token != content) {
      fail_at(child_path(at, "id"), "id " + std::to_string(id) + " is the vocabulary token '" + *vocab_token + "'");
    }
    // An exact repeat is dropped after its checks, so the flags of the first entry stand.
    if (earlier != seen.end()) continue;
    seen.emplace(id, content);
    // Counted before the skips below, so an id still raises the maximum when its token can never
    // be matched.
    out.max_id_ = std::max(out.max_id_.value_or(0), id);
    // An empty text has no first byte to index by and would match everywhere.
    if (content.empty()) continue;

    const bool special = optional_bool(entry, "special", false, at);
    // Special tokens are matched in the raw text unless stated otherwise.
    const bool is_normalized = optional_bool(entry, "normalized", !special, at);
    Entry added{content, Token{id, content}, optional_bool(entry, "single_word", false, at),
                optional_bool(entry, "lstrip", false, at), optional_bool(entry, "rstrip", false, at)};
    // The search text takes the same normalisation as the input, while the token keeps its
    // original content. With a lower-casing normalizer, "Foo" is looked for as "foo" but still
    // reported as "Foo".
    if (is_normalized && normalizer != nullptr) {
      normalizer->normalize(added.match);
      if (added.match.empty()) continue;
    }
    Matcher& matcher = is_normalized ? out.normalized_ : out.raw_;
    matcher.by_first_byte[static_cast<unsigned char>(added.match.front())].push_back(std::move(added));
    matcher.empty = false;
  }
  // Longest first lets the search stop at its first hit. The stable sort keeps file order among
  // equal lengths, so of two tokens that normalise to the same text the one listed first wins.
  for (Matcher* matcher : {&out.raw_, &out.normalized_}) {
    for (auto& bucket : matcher->by_first_byte) {
      std::stable_sort(bucket.begin(), bucket.end(),
                       [](const Entry& a, const Entry& b) { return a.match.size() > b.match.size(); });
    }
  }
  return out;
}

// Scans from left to right and returns text pieces and tokens in their original order. With the
// token "[X]", the text "a[X]b" gives "a", the token and "b".
std::vector<Segment> AddedVocabulary::cut(const Matcher& matcher, Segment segment) {
  if (matcher.empty) return {std::move(segment)};
  const std::string& text = segment.text;
  std::vector<Segment> out;
  std::size_t kept_from = 0;  // start of the text not yet emitted
  std::size_t pos = 0;
  // Emits the pending text up to `end`, or nothing when that is empty. Only a piece starting at
  // byte 0 inherits the start-of-text mark; text after a token does not.
  auto emit_text = [&](std::size_t end) {
    if (end > kept_from) {
      out.push_back(Segment{text.substr(kept_from, end - kept_from), std::nullopt,
                            segment.at_text_start && kept_from == 0});
    }
  };
  while (pos < text.size()) {
    // The leftmost match, and the longest of those starting there.
    const Entry* found = nullptr;
    for (const Entry& entry : matcher.by_first_byte[static_cast<unsigned char>(text[pos])]) {
      if (text.compare(pos, entry.match.size(), entry.match) == 0) {
        found = &entry;
        break;
      }
    }
    if (found == nullptr) {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    std::size_t stop = pos + found->match.size();
    // Set before the word test, so a rejected match stays in the pending text and the search
    // resumes behind it.
    pos = stop;
    if (found->single_word) {
      // A neighbouring word character on either side rejects the match: a single-word "cat" is not
      // cut out of "cats". The bounds tests come first because decoding needs a character to be
      // there.
      const bool word_before = start > 0 && is_word_char(last_char(std::string_view(text).substr(0, start)));
      const bool word_after = stop < text.size() && is_word_char(first_char(std::string_view(text).substr(stop)));
      if (word_before || word_after) continue;
    }
    // Takes the white space before the token into it, but never reaches back past text already
    // emitted.
    if (found->lstrip) start = std::max(trailing_space_start(std::string_view(text).substr(0, start)), kept_from);
    if (found->rstrip) stop += leading_space_length(std::string_view(text).substr(stop));
    if (start < kept_from) continue;
    emit_text(start);
    out.push_back(Segment{std::string(), found->token, false});
    kept_from = stop;
    pos = stop;
  }
  emit_text(text.size());
  return out;
}

std::vector<Segment> AddedVocabulary::split(const std::string& text, const Normalizer* normalizer) const {
  std::vector<Segment> out;
  // The whole input counts as text start; the mark then travels with the first piece through both
  // cuts.
  for (Segment& raw : cut(raw_, Segment{text, std::nullopt, true})) {
    if (raw.added) {
      out.push_back(std::move(raw));
      continue;
    }
    // Runs only on the text between raw tokens, so a raw token is never altered by normalisation.
    if (normalizer != nullptr) normalizer->normalize(raw.text);
    for (Segment& part : cut(normalized_, std::move(raw))) out.push_back(std::move(part));
  }
  return out;
}

}  // namespace tolvar::knowledge::embed::detail
