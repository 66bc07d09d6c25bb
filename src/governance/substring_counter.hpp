#pragma once

// Counts, for many needles at once, their non-overlapping occurrences in one
// text, each count capped. One Aho-Corasick pass replaces one full search per
// needle, so "how often does each declared name occur" stays linear in the
// text instead of names x text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::governance::detail {

// Returns, for each needle, min(cap, number of non-overlapping occurrences
// found left to right, as repeated std::string::find would count them).
std::vector<std::size_t> count_each_capped(const std::vector<std::string>& needles, std::string_view text,
                                           std::size_t cap);

}  // namespace tolvar::governance::detail
