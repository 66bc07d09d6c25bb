/*
 * Groups lessons that share enough keywords and keeps one stored belief per group. The fold joins
 * close pairs of candidates in a union-find, turns each group of two or more into a belief and
 * merges it into the stored list by evidence key. Groups hold pointers into the candidate vector,
 * so that vector must stay alive and unchanged until the last belief is built. Candidate order
 * decides the root of a set, the order of its members and the order in which new beliefs are
 * appended.
 */
#include "agent/learning/beliefs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/learning/lesson_compare.hpp"

namespace tolvar::agent::learning {

namespace {

constexpr std::size_t kBeliefKeywords = 12;
constexpr std::size_t kTitleKeywords = 3;
// Joining is transitive: if A and B share enough and B and C do too, all three end in one cluster
// even when A and C share nothing.
constexpr std::int64_t kClusterOverlap = 3;
constexpr float kBaseTrust = 0.5F;

// Union-find over candidate positions; the root of a set is its smallest position.
class Clusters {
 public:
  explicit Clusters(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }

  std::size_t find(std::size_t x) {
    while (parent_[x] != x) {
      // Points x at its grandparent on the way up, which shortens later searches without changing
      // the root.
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }

  void unite(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    if (ra == rb) return;
    // Hanging the larger root under the smaller one keeps the smallest position as root: joining 2
    // and 5 gives root 2.
    if (ra < rb) parent_[rb] = ra;
    else parent_[ra] = rb;
  }

 private:
  std::vector<std::size_t> parent_;
};

std::uint32_t saturated(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<std::string> belief_keywords(const std::vector<const Lesson*>& members) {
  std::map<std::string, std::size_t> counts;
  for (const Lesson* member : members) {
    // A set per lesson makes a keyword repeated inside one lesson count once, so the count is the
    // number of lessons that hold it.
    const std::set<std::string> own(member->keywords.begin(), member->keywords.end());
    for (const std::string& keyword : own) ++counts[keyword];
  }
  std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
  // The map is already in ascending byte order, so a stable sort by count keeps it for ties.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> keywords;
  for (std::size_t i = 0; i < ranked.size() && i < kBeliefKeywords; ++i) keywords.push_back(ranked[i].first);
  return keywords;
}

// The longest text of the members (in bytes); the last of equally long ones.
const std::string& longest(const std::vector<const Lesson*>& members, std::string Lesson::*field) {
  // Needs at least one member; the returned reference points into a member's own text.
  const std::string* best = &(members.front()->*field);
  for (const Lesson* member : members)
    if ((member->*field).size() >= best->size()) best = &(member->*field);
  return *best;
}

}  // namespace

Lesson belief_of(const std::vector<const Lesson*>& members) {
  const std::size_t n = members.size();
  Lesson belief;
  belief.kind = LessonKind::Belief;
  belief.domain = members.front()->domain;
  belief.keywords = belief_keywords(members);
  // Without this limit the iterator below would run past the end when there are fewer than three
  // keywords.
  const std::size_t shown = std::min(kTitleKeywords, belief.keywords.size());
  const std::vector<std::string> head(belief.keywords.begin(),
                                      belief.keywords.begin() + static_cast<std::ptrdiff_t>(shown));
  const std::string joined = fmt::format("{}", fmt::join(head, " / "));
  belief.title = joined.empty() ? fmt::format("Belief [{}] ({} lessons)", belief.domain, n)
                                : fmt::format("Belief: {} ({} lessons)", joined, n);
  belief.root_cause = longest(members, &Lesson::root_cause);
  belief.fix = longest(members, &Lesson::fix);
  belief.body = fmt::format(
      "A recurring rule distilled from {} similar prior lessons in the `{}` domain. The pattern below held across all "
      "of them, so treat it as a confirmed rule, not a one-off:\n\n{}\n\nKeywords: {}",
      n, belief.domain, belief.root_cause, fmt::join(belief.keywords, ", "));
  for (const Lesson* member : members) {
    if (!member->source_requirement.empty()) {
      belief.source_requirement = member->source_requirement;
      break;
    }
  }
  for (const Lesson* member : members)
    if (member->first_seen >= belief.first_seen) belief.first_seen = member->first_seen;
  // The set sorts the keys and drops repeats, so the evidence list can be shorter than the member
  // count stored below.
  std::set<std::string> keys;
  for (const Lesson* member : members) keys.insert(lesson_evidence_key(*member));
  belief.evidence.assign(keys.begin(), keys.end());
  belief.occurrences = saturated(n);
  belief.evidence_count = saturated(n);
  belief.trust = kBaseTrust;
  return belief;
}

void fold_beliefs(const std::filesystem::path& root) {
  const std::vector<Lesson> candidates = contradiction_pool(read_project_lessons(root));
  const std::size_t m = candidates.size();
  if (m < 2) return;

  Clusters clusters(m);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i + 1; j < m; ++j)
      if (keyword_overlap(candidates[i], candidates[j]) >= kClusterOverlap) clusters.unite(i, j);
  std::map<std::size_t, std::vector<const Lesson*>> by_root;
  for (std::size_t i = 0; i < m; ++i) by_root[clusters.find(i)].push_back(&candidates[i]);
  std::erase_if(by_root, [](const auto& entry) { return entry.second.size() < 2; });
  if (by_root.empty()) return;

  std::vector<Lesson> beliefs = read_raw_lessons(root, kBeliefsStore);
  for (const auto& [cluster_root, members] : by_root) {
    std::set<std::string> keys;
    for (const Lesson* member : members) keys.insert(lesson_evidence_key(*member));
    std::vector<std::size_t> matches;
    // One shared key is enough, so a cluster that gained or lost lessons still finds its earlier
    // belief, and a cluster that now spans two beliefs finds both.
    for (std::size_t b = 0; b < beliefs.size(); ++b) {
      const auto& evidence = beliefs[b].evidence;
      if (std::any_of(evidence.begin(), evidence.end(), [&](const std::string& key) { return keys.contains(key); }))
        matches.push_back(b);
    }
    Lesson belief = belief_of(members);
    if (matches.empty()) {
      beliefs.push_back(std::move(belief));
      continue;
    }
    // A rebuilt belief keeps the highest trust of those it replaces, but not less than the base:
    // 0.3 and 0.8 give 0.8, while 0.3 alone gives 0.5.
    float trust = kBaseTrust;
    for (std::size_t b : matches)
      if (!std::isnan(beliefs[b].trust) && beliefs[b].trust > trust) trust = beliefs[b].trust;
    belief.trust = trust;
    // The matches are in ascending order, so erasing from the back keeps the remaining positions
    // valid: for 1, 4 and 6, slot 1 is overwritten, then 6 and 4 are removed.
    beliefs[matches.front()] = std::move(belief);
    for (auto it = matches.rbegin(); it + 1 != matches.rend(); ++it)
      beliefs.erase(beliefs.begin() + static_cast<std::ptrdiff_t>(*it));
  }

  // Sorting happens only above the limit, so a smaller list keeps its stored order. The cut drops
  // the beliefs with the least evidence, and among equals the older ones.
  if (beliefs.size() > kMaxBeliefs) {
    std::stable_sort(beliefs.begin(), beliefs.end(), [](const Lesson& a, const Lesson& b) {
      if (a.evidence_count != b.evidence_count) return a.evidence_count > b.evidence_count;
      return a.first_seen > b.first_seen;
    });
    beliefs.resize(kMaxBeliefs);
  }
  write_raw_lessons(root, kBeliefsStore, beliefs);
}

}  // namespace tolvar::agent::learning
