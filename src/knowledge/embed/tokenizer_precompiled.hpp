#pragma once

// The Precompiled normaliser: a SentencePiece character map (a double-array
// trie of source strings and the pool of their replacements).

#include <memory>
#include <string>

#include "knowledge/embed/tokenizer_parts.hpp"

namespace tolvar::knowledge::embed::detail {

std::unique_ptr<Normalizer> make_precompiled_normalizer(const Json& component, const std::string& path);

}  // namespace tolvar::knowledge::embed::detail
