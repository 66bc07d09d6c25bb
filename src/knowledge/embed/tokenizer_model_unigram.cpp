// Unigram: the segmentation of a word with the best total score (Viterbi
// over the character positions); characters no piece covers become one
// unknown token per run.

#include <limits>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"
#include "knowledge/embed/tokenizer_vocab.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {

// A piece the sentence would otherwise not have costs this much below the
// worst piece of the vocabulary.
constexpr double kUnknownPenalty = 10.0;

// Segmenting yields texts, which tokenize then turns into ids. Each piece's id is its position in
// the list given to the constructor, so that list must keep the order of the file.
class Unigram final : public Model {
 public:
  Unigram(std::vector<std::pair<std::string, double>> pieces, std::optional<std::uint32_t> unk_id, bool byte_fallback)
      : pieces_(std::move(pieces)), unk_id_(unk_id), byte_fallback_(byte_fallback) {
    double min_score = std::numeric_limits<double>::max();
    for (std::size_t id = 0; id < pieces_.size(); ++id) {
      // A repeated piece text resolves to its last id.
      ids_[pieces_[id].first] = static_cast<std::uint32_t>(id);
      vocab_.add(pieces_[id].first, static_cast<std::uint32_t>(id));
      // Bounds how far the search in segment looks ahead from each start.
      max_piece_bytes_ = std::max(max_piece_bytes_, pieces_[id].first.size());
      min_score = std::min(min_score, pieces_[id].second);
    }
    // Keeps an unknown character below every real piece: with a worst score of -12.5 it costs
    // -22.5.
    unknown_score_ = min_score - kUnknownPenalty;
  }

  // Looks up each piece of the best segmentation, then tries its bytes if allowed, and falls back
  // to the unknown id last. In that last case the token keeps the text it stands for, so the
  // original characters remain visible.
  void tokenize(std::string_view word, std::vector<Token>& out) const override {
    for (std::string& piece : segment(word)) {
      const auto found = ids_.find(piece);
      if (found != ids_.end()) {
        out.push_back(Token{found->second, std::move(piece)});
        continue;
      }
      if (byte_fallback_) {
        // The bytes replace the whole unknown run, not just one character of it.
        if (const auto bytes = byte_fallback_tokens(piece, vocab_)) {
          out.insert(out.end(), bytes->begin(), bytes->end());
          continue;
        }
      }
      out.push_back(Token{require_unknown(), std::move(piece)});
    }
  }

  std::optional<std::uint32_t> token_to_id(std::string_view token) const override {
    const auto found = ids_.find(token);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> id_to_token(std::uint32_t id) const override {
    if (id >= pieces_.size()) return std::nullopt;
    return pieces_[id].first;
  }
  std::optional<std::uint32_t> max_id() const override {
    // Relies on there being at least one piece, which parse_unigram ensures; with none the
    // subtraction would wrap around.
    return static_cast<std::uint32_t>(pieces_.size() - 1);
  }

 private:
  // The best known way to reach one byte position: where its last piece starts, that piece's id
  // and the total score so far. Following starts_at backwards recovers the whole path.
  struct Node {
    bool reached = false;
    std::size_t starts_at = 0;
    std::uint32_t id = 0;
    double score = 0.0;
  };

  // A model without an unknown token is valid until a character needs one, so the error comes at
  // encoding time.
  std::uint32_t require_unknown() const {
    if (!unk_id_) throw Error("an unknown piece was met but the Unigram model has no unknown token");
    return *unk_id_;
  }

  // Goes over the start positions from left to right, so the score at a start is final before it
  // is extended. With "a" and "b" at -1 each and "ab" at -1.5, the end of "ab" is first reached at
  // -1.5; the later path through "b" totals -2 and loses.
  std::vector<std::string> segment(std::string_view word) const {
    // One node per byte position plus one for the end; positions inside a character stay
    // unreached.
    std::vector<Node> best(word.size() + 1);
    // The empty path, with score 0, from which all others grow.
    best[0].reached = true;
    std::size_t start = 0;
    while (start < word.size()) {
      std::size_t char_end = start;
      text::next_code_point(word, char_end);
      if (!best[start].reached) {
        start = char_end;
        continue;
      }
      const double base = best[start].score;
      bool single_char_piece = false;
      // Every vocabulary piece that starts here, shortest first.
      std::size_t end = char_end;
      while (end <= word.size() && end - start <= max_piece_bytes_) {
        const auto found = ids_.find(word.substr(start, end - start));
        if (found != ids_.end()) {
          // The score is read through the found id, so a repeated text uses the score of its last
          // entry.
          offer(best[end], start, found->second, base + pieces_[found->second].second);
          if (end == char_end) single_char_piece = true;
        }
        // Leaves before decoding past the end of the word.
        if (end == word.size()) break;
        text::next_code_point(word, end);
      }
      // Offered whenever no piece is exactly this one character, even if longer pieces start here.
      // This guarantees that the next character position can be reached, and so that the walk back
      // from the end finds a full path.
      if (!single_char_piece) offer(best[char_end], start, require_unknown(), base + unknown_score_);
      start = char_end;
    }

    // Walk back from the end; neighbouring unknown pieces become one. A run
    // of them is kept as its byte range and cut out once when it ends, so a
    // long stretch of unknown characters is not copied once per character.
    std::vector<std::string> pieces;
    std::size_t run_start = 0;
    std::size_t run_end = 0;  // run_start == run_end: no run open
    const auto close_run = [&] {
      if (run_start < run_end) pieces.emplace_back(word.substr(run_start, run_end - run_start));
      run_start = run_end = 0;
    };
    for (std::size_t end = word.size(); end > 0;) {
      const Node& node = best[end];
      if (unk_id_ && node.id == *unk_id_) {
        // The walk goes backwards, so the first unknown piece met fixes the end of the run and
        // each later one moves its start. Two unknown characters at bytes 0 and 1 open the run as
        // [1, 2) and widen it to [0, 2).
        if (run_start == run_end) run_end = end;
        run_start = node.starts_at;
      } else {
        // An open run lies to the right of this piece, so it must be stored first to keep the
        // backward order.
        close_run();
        pieces.emplace_back(word.substr(node.starts_at, end - node.starts_at));
      }
      end = node.starts_at;
    }
    close_run();
    // The pieces were gathered from last to first and are turned round here.
    return {pieces.rbegin(), pieces.rend()};
  }

  static void offer(Node& node, std::size_t starts_at, std::uint32_t id, double score) {
    // Only a strictly better score replaces a path. On a tie the one offered first stays, which is
    // the one whose last piece starts further left.
    if (!node.reached || score > node.score) node = Node{true, starts_at, id, score};
  }

  std::vector<std::pair<std::string, double>> pieces_;
  // The transparent hash and comparison let segment look up slices of the word without building a
  // string for each.
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> ids_;
  // A second index of the same pieces, needed because the byte fallback looks its tokens up in a
  // Vocab.
  Vocab vocab_;
  std::optional<std::uint32_t> unk_id_;
  bool byte_fallback_;
  std::size_t max_piece_bytes_ = 0;
  double unknown_score_ = 0.0;
};

}  // namespace

// Position in the array is the id, so entries are neither skipped nor reordered.
std::unique_ptr<Model> parse_unigram(const Json& component, const std::string& path) {
  const std::string vocab_path = child_path(path, "vocab");
  const Json& vocab = require_array(component, "vocab", path);
  // The constructor's lowest score and max_id both need at least one piece.
  if (vocab.empty()) fail_at(vocab_path, "empty vocabulary");
  if (vocab.size() > 0xFFFFFFFFu) fail_at(vocab_path, "vocabulary too large");
  std::vector<std::pair<std::string, double>> pieces;
  pieces.reserve(vocab.size());
  for (std::size_t i = 0; i < vocab.size(); ++i) {
    const Json& entry = vocab[i];
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number()) {
      fail_at(index_path(vocab_path, i), "expected [piece, score]");
    }
    pieces.emplace_back(entry[0].get<std::string>(), entry[1].get<double>());
  }
  std::optional<std::uint32_t> unk_id;
  if (const Json* value = optional(component, "unk_id")) {
    unk_id = require_id(*value, child_path(path, "unk_id"));
    // The id is a position in the list, so it has to be below the size: with 100 pieces, 99 is the
    // last one accepted.
    if (*unk_id >= pieces.size()) fail_at(child_path(path, "unk_id"), "outside the vocabulary");
  }
  return std::make_unique<Unigram>(std::move(pieces), unk_id, optional_bool(component, "byte_fallback", false, path));
}

}  // namespace tolvar::knowledge::embed::detail
