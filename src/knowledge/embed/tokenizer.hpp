#pragma once

// The text tokenizer of a local embedding model, built from the model's
// `tokenizer.json`: normalisation, pre-tokenisation, the sub-word model,
// post-processing with the start and end markers, truncation and padding, as
// the file declares them. A component the file names but this tokenizer does
// not know is a load error, never a guess.
//
// A built tokenizer is only read afterwards: `encode` may run on any number of
// threads at once.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge::embed {

struct Encoding {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> type_ids;
  std::vector<std::uint32_t> attention_mask;  // 1 for a real token, 0 for padding
  std::vector<std::string> tokens;            // the token texts, for diagnostics and tests
};

class Tokenizer {
 public:
  // Builds the tokenizer from the whole text of a `tokenizer.json`; throws
  // tolvar::Error (with the JSON path of the offending part) when the text is
  // not valid JSON, lacks a required part, or names an unsupported component.
  static Tokenizer from_json(std::string_view json);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;
  ~Tokenizer();

  // Encodes one text, with the special tokens of the post-processor when
  // `add_special_tokens`; throws tolvar::Error when the text cannot be
  // encoded (a token missing from the vocabulary without an unknown token).
  Encoding encode(std::string_view text, bool add_special_tokens) const;

  // The largest id the tokenizer can produce (vocabulary and added tokens),
  // so a loader can hold it against the model's vocabulary size.
  std::uint32_t max_token_id() const;

 private:
  struct Impl;
  explicit Tokenizer(std::unique_ptr<const Impl> impl);
  std::unique_ptr<const Impl> impl_;
};

}  // namespace tolvar::knowledge::embed
