// The terminal input tokenizer and decoder on arbitrary bytes. The first
// bytes of the input choose read sizes; the rest is tokenized whole and
// again in reads of those sizes, and the two must give the same tokens (text
// runs joined) and keep the same unfinished bytes. The tokens are decoded
// too, and what is kept between reads never exceeds the sequence cap.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "tui/input/decode.hpp"
#include "tui/input/tokenize.hpp"

namespace {

using namespace tolvar::tui::input;

std::vector<InputToken> merged_text(const std::vector<InputToken>& tokens) {
  std::vector<InputToken> merged;
  for (const InputToken& token : tokens) {
    if (token.kind == InputToken::Kind::Text && !merged.empty() && merged.back().kind == InputToken::Kind::Text)
      merged.back().bytes += token.bytes;
    else merged.push_back(token);
  }
  return merged;
}

constexpr std::size_t kSizeBytes = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSizeBytes) return 0;
  const std::string_view input = tolvar::fuzz::as_text(data + kSizeBytes, size - kSizeBytes);
  const bool x10 = (data[0] & 0x80) != 0;

  TokenizerState whole;
  whole.x10_mouse_lookahead = x10;
  std::vector<InputToken> expected;
  tokenize_input(whole, input, false, expected);

  TokenizerState split;
  split.x10_mouse_lookahead = x10;
  std::vector<InputToken> got;
  std::size_t turn = 0;
  for (std::size_t at = 0; at < input.size(); ++turn) {
    const std::size_t n = std::min<std::size_t>(1 + data[turn % kSizeBytes] % 97, input.size() - at);
    tokenize_input(split, input.substr(at, n), false, got);
    if (split.pending.size() > SEQUENCE_CAP + 3) std::abort();
    at += n;
  }
  if (merged_text(got) != merged_text(expected) || split.pending != whole.pending || split.state != whole.state)
    std::abort();

  tokenize_input(split, {}, true, got);
  DecoderState decoder;
  std::vector<DecodedInput> decoded;
  for (const InputToken& token : got) decode_input_token(decoder, token, decoded);
  close_open_paste(decoder);
  return 0;
}
