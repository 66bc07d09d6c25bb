#pragma once

// Copies of a valid text with one byte changed, dropped or doubled, in a
// sequence fixed by its seed: the readers' tests run each through two
// readers that must agree on every fault.

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::test_texts {

inline std::vector<std::string> mangled_copies(const std::string& valid, std::string_view alphabet, int rounds) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(rounds));
  std::mt19937 random(20261227);
  for (int round = 0; round < rounds; ++round) {
    std::string text = valid;
    const std::size_t at = random() % text.size();
    switch (random() % 3) {
      case 0: text[at] = alphabet[random() % alphabet.size()]; break;
      case 1: text.erase(at, 1); break;
      default: text.insert(at, 1, text[at]); break;
    }
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace tolvar::app::test_texts
