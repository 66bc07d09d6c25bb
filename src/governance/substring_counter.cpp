#include "governance/substring_counter.hpp"

#include <cstdint>
#include <queue>
#include <unordered_map>

namespace tolvar::governance::detail {
namespace {

struct Node {
  std::int32_t fail = 0;
  std::int32_t output = -1;      // needle index ending exactly here, or -1
  std::int32_t dict_link = -1;   // nearest node on the fail chain with an output
};

std::uint64_t key(std::int32_t node, unsigned char byte) {
  return (static_cast<std::uint64_t>(node) << 8) | byte;
}

}  // namespace

std::vector<std::size_t> count_each_capped(const std::vector<std::string>& needles, std::string_view text,
                                           std::size_t cap) {
  std::vector<std::size_t> counts(needles.size(), 0);
  if (needles.empty() || cap == 0) return counts;

  std::vector<Node> nodes(1);
  std::unordered_map<std::uint64_t, std::int32_t> edges;
  // Needles that are equal share one node: remember the twins of each.
  std::vector<std::vector<std::int32_t>> twins(needles.size());
  for (std::size_t i = 0; i < needles.size(); ++i) {
    if (needles[i].empty()) continue;
    std::int32_t at = 0;
    for (unsigned char b : needles[i]) {
      auto [it, inserted] = edges.try_emplace(key(at, b), static_cast<std::int32_t>(nodes.size()));
      if (inserted) nodes.emplace_back();
      at = it->second;
    }
    if (nodes[at].output < 0) {
      nodes[at].output = static_cast<std::int32_t>(i);
    } else {
      twins[nodes[at].output].push_back(static_cast<std::int32_t>(i));
    }
  }

  auto child = [&](std::int32_t node, unsigned char b) -> std::int32_t {
    auto it = edges.find(key(node, b));
    return it == edges.end() ? -1 : it->second;
  };
  auto step = [&](std::int32_t node, unsigned char b) {
    for (;;) {
      std::int32_t next = child(node, b);
      if (next >= 0) return next;
      if (node == 0) return std::int32_t{0};
      node = nodes[node].fail;
    }
  };

  // Breadth-first: fail links and dictionary links. Children are found by
  // walking the edge map once, grouped by parent.
  std::vector<std::vector<std::pair<unsigned char, std::int32_t>>> children(nodes.size());
  for (const auto& [k, target] : edges)
    children[static_cast<std::size_t>(k >> 8)].emplace_back(static_cast<unsigned char>(k & 0xFF), target);
  std::queue<std::int32_t> queue;
  for (auto [b, c] : children[0]) {
    nodes[c].fail = 0;
    queue.push(c);
  }
  while (!queue.empty()) {
    std::int32_t u = queue.front();
    queue.pop();
    for (auto [b, c] : children[u]) {
      nodes[c].fail = step(nodes[u].fail, b);
      std::int32_t f = nodes[c].fail;
      nodes[c].dict_link = nodes[f].output >= 0 ? f : nodes[f].dict_link;
      queue.push(c);
    }
  }

  // For one needle all occurrences have the same length, so taking each one
  // that starts at or after the end of the last one taken is exactly the
  // left-to-right non-overlapping count.
  std::vector<std::size_t> next_free(needles.size(), 0);
  std::int32_t state = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    state = step(state, static_cast<unsigned char>(text[pos]));
    for (std::int32_t n = nodes[state].output >= 0 ? state : nodes[state].dict_link; n >= 0; n = nodes[n].dict_link) {
      std::size_t idx = static_cast<std::size_t>(nodes[n].output);
      std::size_t len = needles[idx].size();
      std::size_t start = pos + 1 - len;
      if (counts[idx] < cap && start >= next_free[idx]) {
        ++counts[idx];
        next_free[idx] = pos + 1;
      }
    }
  }
  for (std::size_t i = 0; i < needles.size(); ++i)
    for (std::int32_t t : twins[i]) counts[static_cast<std::size_t>(t)] = counts[i];
  return counts;
}

}  // namespace tolvar::governance::detail
