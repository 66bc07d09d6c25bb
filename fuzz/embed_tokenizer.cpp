// The embedding model's tokenizer.json loader and its encoder. The text
// before the first NUL is the definition; when it loads, the text after the
// NUL is encoded with and without the special tokens. A definition that
// does not load is refused with tolvar::Error, never anything else.

#include "core/error.hpp"
#include "fuzz_input.hpp"
#include "knowledge/embed/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tolvar::knowledge::embed::Tokenizer;
  const auto [definition, text] = tolvar::fuzz::split_at_nul(tolvar::fuzz::as_text(data, size));
  try {
    const Tokenizer tokenizer = Tokenizer::from_json(definition);
    tokenizer.encode(text, false);
    tokenizer.encode(text, true);
  } catch (const tolvar::Error&) {
  }
  return 0;
}
