#include "governance/substring_counter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

namespace tolvar::governance::detail {
namespace {

// Aho-Corasick automaton with children stored contiguously per node (sorted
// by byte) and a dense table at the root, where most failed steps land.
class Automaton {
 public:
  explicit Automaton(const std::vector<std::string>& needles) {
    // Build the trie with a temporary ordered map per node, then flatten.
    std::vector<std::map<unsigned char, std::int32_t>> kids(1);
    output_.push_back(-1);
    for (std::size_t i = 0; i < needles.size(); ++i) {
      if (needles[i].empty()) continue;
      std::int32_t at = 0;
      for (unsigned char b : needles[i]) {
        auto it = kids[at].find(b);
        if (it == kids[at].end()) {
          const auto next = static_cast<std::int32_t>(kids.size());
          kids[at].emplace(b, next);
          kids.emplace_back();
          output_.push_back(-1);
          at = next;
        } else {
          at = it->second;
        }
      }
      if (output_[at] < 0) output_[at] = static_cast<std::int32_t>(i);
    }
    const std::size_t count = kids.size();
    first_.assign(count + 1, 0);
    for (std::size_t n = 0; n < count; ++n) {
      first_[n + 1] = first_[n] + static_cast<std::int32_t>(kids[n].size());
      for (auto [b, c] : kids[n]) {
        bytes_.push_back(b);
        targets_.push_back(c);
      }
    }
    root_.fill(0);
    for (auto [b, c] : kids[0]) root_[b] = c;

    fail_.assign(count, 0);
    dict_.assign(count, -1);
    std::vector<std::int32_t> queue;
    queue.reserve(count);
    for (auto [b, c] : kids[0]) queue.push_back(c);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::int32_t u = queue[head];
      for (auto [b, c] : kids[u]) {
        const std::int32_t f = step(fail_[u], b);
        fail_[c] = f;
        dict_[c] = output_[f] >= 0 ? f : dict_[f];
        queue.push_back(c);
      }
    }
  }

  std::int32_t step(std::int32_t node, unsigned char b) const {
    while (node != 0) {
      const std::int32_t next = child(node, b);
      if (next >= 0) return next;
      node = fail_[node];
    }
    return root_[b];
  }

  std::int32_t output(std::int32_t node) const { return output_[node]; }
  std::int32_t dict(std::int32_t node) const { return dict_[node]; }

 private:
  std::int32_t child(std::int32_t node, unsigned char b) const {
    const auto begin = bytes_.begin() + first_[node];
    const auto end = bytes_.begin() + first_[node + 1];
    const auto it = std::lower_bound(begin, end, b);
    if (it == end || *it != b) return -1;
    return targets_[static_cast<std::size_t>(it - bytes_.begin())];
  }

  std::vector<std::int32_t> first_;    // children of node n: [first_[n], first_[n+1])
  std::vector<unsigned char> bytes_;   // child bytes, sorted per node
  std::vector<std::int32_t> targets_;  // child nodes
  std::array<std::int32_t, 256> root_{};
  std::vector<std::int32_t> output_;   // needle ending exactly here, or -1
  std::vector<std::int32_t> fail_;
  std::vector<std::int32_t> dict_;     // nearest node on the fail chain with an output
};

}  // namespace

std::vector<std::size_t> count_each_capped(const std::vector<std::string>& needles, std::string_view text,
                                           std::size_t cap) {
  std::vector<std::size_t> counts(needles.size(), 0);
  if (needles.empty() || cap == 0) return counts;
  const Automaton automaton(needles);

  // For one needle all occurrences have the same length, so taking each one
  // that starts at or after the end of the last one taken is exactly the
  // left-to-right non-overlapping count.
  std::vector<std::size_t> next_free(needles.size(), 0);
  std::int32_t state = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    state = automaton.step(state, static_cast<unsigned char>(text[pos]));
    for (std::int32_t n = automaton.output(state) >= 0 ? state : automaton.dict(state); n >= 0;
         n = automaton.dict(n)) {
      const auto idx = static_cast<std::size_t>(automaton.output(n));
      const std::size_t start = pos + 1 - needles[idx].size();
      if (counts[idx] < cap && start >= next_free[idx]) {
        ++counts[idx];
        next_free[idx] = pos + 1;
      }
    }
  }
  // Equal needles share one trie node: give every copy the same count.
  std::map<std::string_view, std::size_t> first_index;
  for (std::size_t i = 0; i < needles.size(); ++i) {
    auto [it, inserted] = first_index.emplace(needles[i], i);
    if (!inserted) counts[i] = counts[it->second];
  }
  return counts;
}

}  // namespace tolvar::governance::detail
