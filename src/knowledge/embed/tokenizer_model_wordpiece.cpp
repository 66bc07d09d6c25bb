// WordPiece: the longest vocabulary prefix first, then the longest
// continuation (with its prefix, "##" for BERT) of what is left.

#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"
#include "knowledge/embed/tokenizer_vocab.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {

// A word is either covered completely by vocabulary pieces or replaced as a whole by one unknown
// token. The choice is greedy: a long first piece is never given up, even when a shorter one would
// let the rest match.
class WordPiece final : public Model {
 public:
  WordPiece(Vocab vocab, std::string unk_token, std::string prefix, std::size_t max_chars)
      : vocab_(std::move(vocab)), unk_token_(std::move(unk_token)), prefix_(std::move(prefix)), max_chars_(max_chars) {}

  void tokenize(std::string_view word, std::vector<Token>& out) const override {
    // Counts characters, not bytes, and a word exactly at the limit is still split. The limit also
    // bounds the work below, where each start may try every shorter end.
    if (text::char_count(word) > max_chars_) {
      out.push_back(unknown());
      return;
    }
    // Held back until the whole word is covered, so that a failure halfway leaves no pieces in
    // `out`.
    std::vector<Token> pieces;
    std::size_t start = 0;
    while (start < word.size()) {
      std::size_t end = word.size();
      std::optional<Token> found;
      // Shortens the candidate from the right until it is in the vocabulary. With "play" and
      // "##ing", the word "playing" is tried as "playing", "playin", "playi" and "play"; the rest
      // is then found at once as "##ing".
      while (start < end) {
        std::string candidate = start > 0 ? prefix_ : std::string();
        candidate.append(word.substr(start, end - start));
        if (const auto id = vocab_.id(candidate)) {
          found = Token{*id, std::move(candidate)};
          break;
        }
        // Steps by whole characters, so no candidate ends inside one. When only one character was
        // left, this gives `start` and ends the loop with nothing found.
        end = step_back(word, start, end);
      }
      if (!found) {
        out.push_back(unknown());
        return;
      }
      pieces.push_back(std::move(*found));
      start = end;
    }
    out.insert(out.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  }

  std::optional<std::uint32_t> token_to_id(std::string_view token) const override { return vocab_.id(token); }
  std::optional<std::string> id_to_token(std::uint32_t id) const override { return vocab_.token(id); }
  std::optional<std::uint32_t> max_id() const override { return vocab_.max_id(); }

 private:
  // The start of the last character in word[start, end).
  static std::size_t step_back(std::string_view word, std::size_t start, std::size_t end) {
    // Needs start < end. It moves from the last byte to that character's lead byte, and stops at
    // `start` even if none is found.
    std::size_t pos = end - 1;
    while (pos > start && (static_cast<unsigned char>(word[pos]) & 0xC0) == 0x80) --pos;
    return pos;
  }

  // Looked up on each use, so a vocabulary without this token causes an error only when a word
  // needs it.
  Token unknown() const {
    const auto id = vocab_.id(unk_token_);
    if (!id) throw Error("the unknown token '" + unk_token_ + "' is not in the vocabulary");
    return Token{*id, unk_token_};
  }

  Vocab vocab_;
  std::string unk_token_;
  std::string prefix_;
  std::size_t max_chars_;
};

}  // namespace

std::unique_ptr<Model> parse_wordpiece(const Json& component, const std::string& path) {
  Vocab vocab = Vocab::from_object(require(component, "vocab", path), child_path(path, "vocab"));
  // A missing or null setting keeps the default, here and for the prefix; an empty string in the
  // file is taken as given.
  std::string unk = "[UNK]";
  if (optional(component, "unk_token") != nullptr) unk = require_string(component, "unk_token", path);
  std::string prefix = "##";
  if (optional(component, "continuing_subword_prefix") != nullptr) {
    prefix = require_string(component, "continuing_subword_prefix", path);
  }
  std::size_t max_chars = 100;
  if (const Json* value = optional(component, "max_input_chars_per_word")) {
    // Refuses negative numbers and fractions. Zero is accepted and turns every non-empty word into
    // the unknown token.
    if (!value->is_number_unsigned()) fail_at(child_path(path, "max_input_chars_per_word"), "expected an unsigned integer");
    max_chars = value->get<std::size_t>();
  }
  return std::make_unique<WordPiece>(std::move(vocab), std::move(unk), std::move(prefix), max_chars);
}

}  // namespace tolvar::knowledge::embed::detail
