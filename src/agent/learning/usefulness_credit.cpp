/*
 * Loads the usefulness store, gives the surfaced chunks one vote each for the step's outcome and
 * saves the store whole.
 */
#include "agent/learning/usefulness_credit.hpp"

#include <algorithm>

#include "knowledge/usefulness.hpp"

namespace tolvar::agent::learning {

void credit_chunks(const std::filesystem::path& home, const std::vector<std::pair<std::string, std::string>>& chunks,
                   bool success) {
  if (chunks.empty()) return;
  knowledge::UsefulnessStore store = knowledge::load_usefulness(home);
  std::vector<std::string> keys;
  // The limit bounds the work per step: with 70 chunks, the first 64 are credited and the last six
  // get no vote.
  const std::size_t count = std::min(chunks.size(), kMaxCreditedChunks);
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) keys.push_back(knowledge::usefulness_key(chunks[i].first, chunks[i].second));
  knowledge::credit_usefulness(store, keys, success);
  knowledge::save_usefulness(home, store);
}

}  // namespace tolvar::agent::learning
