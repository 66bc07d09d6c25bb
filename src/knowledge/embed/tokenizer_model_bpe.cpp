// BPE: a word starts as its characters (or their bytes, or the unknown
// token) and the ranked merges join neighbours, the best-ranked pair first.

#include <functional>
#include <map>
#include <queue>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"
#include "knowledge/embed/tokenizer_vocab.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {

// Packs both ids into one 64-bit number, so the order of the pair counts: (1, 2) and (2, 1) give
// different keys. The cast has to come before the shift, since shifting a 32-bit value by 32 is
// undefined.
struct PairHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& pair) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(pair.first) << 32 | pair.second);
  }
};

// The value stored for a pair: its position in the merge list, where a lower number is better, and
// the id of the joined token.
struct Merge {
  std::uint32_t rank = 0;
  std::uint32_t id = 0;
};

struct BpeOptions {
  // Without a value, characters missing from the vocabulary are dropped instead of replaced.
  std::optional<std::string> unk_token;
  // Put before every character of a word but the first when its symbol is looked up.
  std::string prefix;
  // Put after the last character of a word when its symbol is looked up.
  std::string suffix;
  // Turns a run of unknown characters into one unknown token instead of one each.
  bool fuse_unk = false;
  bool byte_fallback = false;
  // Takes a word that is itself in the vocabulary as it is, without merging.
  bool ignore_merges = false;
};

// Merging works on ids alone; texts are looked up at the start, for the first symbols, and at the
// end, for the tokens. All members stay unchanged after construction, and the working state of a
// word lives in local variables.
class Bpe final : public Model {
 public:
  Bpe(Vocab vocab, std::unordered_map<std::pair<std::uint32_t, std::uint32_t>, Merge, PairHash> merges, BpeOptions options)
      : vocab_(std::move(vocab)), merges_(std::move(merges)), options_(std::move(options)) {}

  void tokenize(std::string_view word, std::vector<Token>& out) const override {
    if (word.empty()) return;
    if (options_.ignore_merges) {
      // A word missing from the vocabulary still goes through the merges below, in spite of the
      // option's name.
      if (const auto id = vocab_.id(word)) {
        out.push_back(Token{*id, std::string(word)});
        return;
      }
    }
    std::vector<std::uint32_t> symbols = initial_symbols(word);
    apply_merges(symbols);
    // The text comes from the vocabulary, not from the word, so a token can carry the prefix or
    // suffix, and an unknown character shows the unknown token's text.
    for (const std::uint32_t id : symbols) out.push_back(Token{id, vocab_.token(id).value_or(std::string())});
  }

  std::optional<std::uint32_t> token_to_id(std::string_view token) const override { return vocab_.id(token); }
  std::optional<std::string> id_to_token(std::uint32_t id) const override { return vocab_.token(id); }
  std::optional<std::uint32_t> max_id() const override { return vocab_.max_id(); }

 private:
  // Must only be called when an unknown token is configured. Its absence from the vocabulary
  // becomes an error when an unknown character is met, not at load.
  std::uint32_t unknown_id() const {
    const auto id = vocab_.id(*options_.unk_token);
    if (!id) throw Error("the unknown token '" + *options_.unk_token + "' is not in the vocabulary");
    return *id;
  }

  // Looks up each character with its decoration. With prefix "##" and suffix "</w>", the word
  // "abc" is looked up as "a", "##b" and "##c</w>"; a word of one character gets the suffix but no
  // prefix.
  std::vector<std::uint32_t> initial_symbols(std::string_view word) const {
    std::vector<std::uint32_t> symbols;
    bool unknown_pending = false;
    std::size_t pos = 0;
    while (pos < word.size()) {
      const std::size_t start = pos;
      // Called only to move `pos` past one whole character; the decoded value is not needed.
      text::next_code_point(word, pos);
      std::string symbol = start > 0 ? options_.prefix : std::string();
      symbol.append(word.substr(start, pos - start));
      if (pos == word.size()) symbol += options_.suffix;
      if (const auto id = vocab_.id(symbol)) {
        // The held-back unknown token belongs before this symbol, so it has to be written first.
        if (unknown_pending) {
          symbols.push_back(unknown_id());
          unknown_pending = false;
        }
        symbols.push_back(*id);
        continue;
      }
      if (options_.byte_fallback) {
        if (const auto bytes = byte_fallback_tokens(symbol, vocab_)) {
          for (const Token& token : *bytes) symbols.push_back(token.id);
          continue;
        }
      }
      // Without an unknown token the character is dropped.
      if (!options_.unk_token) continue;
      // An unknown token is held back until it is clear what follows. For two unknown characters
      // in a row, the second writes the first one's token here and the end of the word writes its
      // own, giving two; with fuse_unk only the last write happens, giving one.
      if (unknown_pending && !options_.fuse_unk) symbols.push_back(unknown_id());
      unknown_pending = true;
    }
    if (unknown_pending) symbols.push_back(unknown_id());
    return symbols;
  }

  // Joins the best-ranked neighbouring pair, the leftmost of equal ranks,
  // until no pair has a merge. The candidate pairs wait in a heap and the
  // symbols form a linked list, so a word of n symbols costs n log n rather
  // than a scan of the whole word for every merge; a heap entry whose pair
  // has changed since it was pushed is dropped when it comes up.
  void apply_merges(std::vector<std::uint32_t>& symbols) const {
    const std::size_t count = symbols.size();
    // With fewer than two symbols there is no pair to join.
    if (count < 2) return;
    // Marks the missing neighbour at either end of the list.
    constexpr std::size_t kNoSymbol = static_cast<std::size_t>(-1);
    std::vector<std::size_t> prev(count);
    std::vector<std::size_t> next(count);
    // Joined symbols are only marked dead, so positions stay valid for entries still in the heap.
    std::vector<bool> alive(count, true);
    for (std::size_t i = 0; i < count; ++i) {
      prev[i] = i == 0 ? kNoSymbol : i - 1;
      next[i] = i + 1 == count ? kNoSymbol : i + 1;
    }
    // Keeps the ids seen when it was pushed, which is how a later change of the pair is noticed.
    struct Candidate {
      std::uint32_t rank;
      std::size_t left;  // the left symbol's position, which never changes
      std::uint32_t left_id;
      std::uint32_t right_id;
      bool operator>(const Candidate& other) const noexcept {
        // Used with std::greater, this puts the lowest rank on top, and the lowest position among
        // equal ranks.
        return rank != other.rank ? rank > other.rank : left > other.left;
      }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
    // Pushes the pair that starts at `left` if it has a merge; both ends of the list are accepted
    // and ignored, so callers need no checks.
    const auto offer = [&](std::size_t left) {
      if (left == kNoSymbol || next[left] == kNoSymbol) return;
      const auto found = merges_.find({symbols[left], symbols[next[left]]});
      if (found != merges_.end()) heap.push({found->second.rank, left, symbols[left], symbols[next[left]]});
    };
    for (std::size_t i = 0; i + 1 < count; ++i) offer(i);
    while (!heap.empty()) {
      const Candidate top = heap.top();
      heap.pop();
      const std::size_t left = top.left;
      const std::size_t right = next[left];
      // An entry is stale when its left symbol was absorbed, has no right neighbour left, or
      // either id differs. With merges (a,b), (b,c) and (ab,c) ranked 0, 1 and 2, "abc" first
      // joins a and b; the entry for (b,c) then starts at a dead position and is dropped, and
      // (ab,c) finishes the word.
      if (!alive[left] || right == kNoSymbol || symbols[left] != top.left_id || symbols[right] != top.right_id) continue;
      // The lookup cannot fail: only pairs found in this table were pushed, and the table does not
      // change.
      symbols[left] = merges_.find({top.left_id, top.right_id})->second.id;
      // The left position takes the joined symbol and the right one leaves the list; both links
      // are mended so that later neighbours skip it.
      alive[right] = false;
      next[left] = next[right];
      if (next[right] != kNoSymbol) prev[next[right]] = left;
      // Only the pairs on either side of the new symbol have changed, so only these two need
      // offering again.
      offer(prev[left]);
      offer(left);
    }
    // Closes the gaps in place; the write position never passes the read position, so no living
    // symbol is overwritten before it is moved.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (alive[i]) symbols[kept++] = symbols[i];
    }
    symbols.resize(kept);
  }

  Vocab vocab_;
  std::unordered_map<std::pair<std::uint32_t, std::uint32_t>, Merge, PairHash> merges_;
  BpeOptions options_;
};

// Keeps a missing or null value apart from an empty string; a value that is not a string fails.
std::optional<std::string> optional_string(const Json& component, std::string_view key, const std::string& path) {
  if (optional(component, key) == nullptr) return std::nullopt;
  return require_string(component, key, path);
}

}  // namespace

// The vocabulary is read first, because each merge is resolved to ids through it.
std::unique_ptr<Model> parse_bpe(const Json& component, const std::string& path) {
  Vocab vocab = Vocab::from_object(require(component, "vocab", path), child_path(path, "vocab"));
  if (const Json* dropout = optional(component, "dropout")) {
    // A number equal to zero is accepted as well as null, since it leaves the result fixed.
    if (!dropout->is_number() || dropout->get<double>() != 0.0) {
      fail_at(child_path(path, "dropout"), "BPE dropout is not supported (only null)");
    }
  }
  BpeOptions options;
  options.unk_token = optional_string(component, "unk_token", path);
  options.prefix = optional_string(component, "continuing_subword_prefix", path).value_or("");
  options.suffix = optional_string(component, "end_of_word_suffix", path).value_or("");
  options.fuse_unk = optional_bool(component, "fuse_unk", false, path);
  options.byte_fallback = optional_bool(component, "byte_fallback", false, path);
  options.ignore_merges = optional_bool(component, "ignore_merges", false, path);

  const std::string merges_path = child_path(path, "merges");
  const Json* merges = optional(component, "merges");
  std::unordered_map<std::pair<std::uint32_t, std::uint32_t>, Merge, PairHash> table;
  // Without merges the table stays empty and words remain split into their first symbols.
  if (merges != nullptr) {
    if (!merges->is_array()) fail_at(merges_path, "expected an array");
    // One form for the whole list: "a b" strings (older files) or [a, b] pairs.
    const bool as_strings = !merges->empty() && (*merges)[0].is_string();
    for (std::size_t rank = 0; rank < merges->size(); ++rank) {
      const std::string at = index_path(merges_path, rank);
      const Json& entry = (*merges)[rank];
      std::string left;
      std::string right;
      if (as_strings && entry.is_string()) {
        const std::string& text = entry.get_ref<const std::string&>();
        const std::size_t space = text.find(' ');
        // Exactly one space is allowed, since with two it would be unclear where the left token
        // ends.
        if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos) {
          fail_at(at, "expected two tokens separated by one space");
        }
        left = text.substr(0, space);
        right = text.substr(space + 1);
      } else if (!as_strings && entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string()) {
        left = entry[0].get<std::string>();
        right = entry[1].get<std::string>();
      } else {
        fail_at(at, as_strings ? "expected \"a b\" like the first merge" : "expected [\"a\", \"b\"] like the first merge");
      }
      const auto left_id = vocab.id(left);
      const auto right_id = vocab.id(right);
      if (!left_id || !right_id) fail_at(at, "merge of a token not in the vocabulary");
      // Without this check the substr below would throw its own out-of-range error, which has no
      // JSON path.
      if (right.size() < options.prefix.size()) fail_at(at, "merge continuation shorter than its prefix");
      // The continuation prefix of the right part disappears inside the joined token: with "##",
      // the pair "a" and "##b" makes "ab", and "##a" with "##b" makes "##ab".
      const std::string merged = left + right.substr(options.prefix.size());
      const auto merged_id = vocab.id(merged);
      if (!merged_id) fail_at(at, "merged token '" + merged + "' is not in the vocabulary");
      // A pair listed twice keeps its first (better) rank.
      table.emplace(std::make_pair(*left_id, *right_id), Merge{static_cast<std::uint32_t>(rank), *merged_id});
    }
  }
  return std::make_unique<Bpe>(std::move(vocab), std::move(table), std::move(options));
}

}  // namespace tolvar::knowledge::embed::detail
