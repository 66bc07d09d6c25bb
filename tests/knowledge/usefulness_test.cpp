/*
 * Checks the counts of helpful and harmful outcomes kept for each knowledge chunk, from the key
 * that names a chunk to the file that holds the store. Crediting raises a running sequence number
 * and stamps it on the entry, and that stamp later decides which entries give way when the store
 * is full. The weight is derived from the two counts alone. Decoding either yields a whole store
 * or refuses the text, and loading turns a refusal into an empty store. The file tests work in a
 * temporary home, while the home lookup is tested through environment variables.
 */
#include "knowledge/usefulness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

UsefulnessStore store_with(const std::string& key, std::uint32_t helpful, std::uint32_t harmful) {
  UsefulnessStore store;
  store.entries[key] = ChunkStat{helpful, harmful, 1};
  return store;
}

// Joined without a separator, both pairs in the second check would read "abc". In the literal, the
// hex escape ends at 1f because M is not a hex digit.
TEST(UsefulnessKey, PathUnitSeparatorSection) {
  EXPECT_EQ(usefulness_key("backend/db.md", "Migrations"), std::string("backend/db.md\x1fMigrations"));
  EXPECT_NE(usefulness_key("a", "bc"), usefulness_key("ab", "c"));
}

// From three outcomes on, the values follow 0.3 + 0.9 * helpful share: 2 of 3 gives 0.9, 1 of 3
// gives 0.6, and 7 of 9 comes back to 1.0. With 2 and 0 the total is still below three, so the
// weight stays neutral despite a perfect share.
TEST(UsefulnessWeight, NeutralBelowThreeOutcomesThenByHelpfulShare) {
  struct Case {
    std::uint32_t helpful;
    std::uint32_t harmful;
    float weight;
  };
  const std::vector<Case> cases{
      {0, 0, 1.0F}, {2, 0, 1.0F}, {0, 2, 1.0F}, {1, 1, 1.0F}, {3, 0, 1.2F},
      {0, 3, 0.3F}, {2, 1, 0.9F}, {7, 2, 1.0F}, {1, 2, 0.6F},
  };
  const std::string key = usefulness_key("k.md", "S");
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(usefulness_weight(store_with(key, c.helpful, c.harmful), key), c.weight)
        << c.helpful << "/" << c.harmful;
  // No entry at all weighs 1.0.
  EXPECT_EQ(usefulness_weight(store_with(key, 3, 0), usefulness_key("other.md", "S")), 1.0F);
}

// Equal counts would normally weigh 0.3 + 0.9 * 0.5 = 0.75. Here the total is held at kMax, so the
// share comes to kMax / kMax = 1 and the weight to 1.2.
TEST(UsefulnessWeight, SaturatedCountsStayWithinBounds) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::string key = usefulness_key("k.md", "S");
  // The total saturates, so a share above 1 is clamped back to the ceiling.
  EXPECT_FLOAT_EQ(usefulness_weight(store_with(key, kMax, kMax), key), 1.2F);
  EXPECT_FLOAT_EQ(usefulness_weight(store_with(key, 0, kMax), key), 0.3F);
}

// Two layouts are read: an object with named fields, and an array of the sequence number and the
// entries, each entry listing helpful, harmful and updated in that order. Absent fields read as 0
// and unknown names are skipped. A repeated field, a wrong type or text after the end refuses
// everything; 4294967296 is refused as one more than 32 bits hold.
TEST(DecodeUsefulness, ReadingRules) {
  const std::string key = usefulness_key("a.md", "S");
  UsefulnessStore full;
  full.seq = 9;
  full.entries[key] = ChunkStat{1, 2, 3};
  UsefulnessStore seq_only;
  seq_only.seq = 5;
  UsefulnessStore partial_entry;
  partial_entry.seq = 4;
  partial_entry.entries[key] = ChunkStat{1, 0, 0};

  struct Case {
    // An empty optional means the text was refused, which differs from an empty store: "{}" gives
    // a store, "" gives none.
    std::string text;
    std::optional<UsefulnessStore> expected;
  };
  const std::vector<Case> cases{
      {R"({"entries":{}})", UsefulnessStore{}},
      {R"({"seq":5})", seq_only},
      {" {} \n", UsefulnessStore{}},
      {R"({"seq":9,"note":"x","entries":{"a.md\u001fS":{"helpful":1,"harmful":2,"updated":3,"extra":[1]}}})", full},
      {R"([9,{"a.md\u001fS":[1,2,3]}])", full},
      {R"([4,{"a.md\u001fS":[1]}])", partial_entry},
      {R"({"entries":{"a.md\u001fS":{"helpful":-1}}})", std::nullopt},
      {R"({"entries":{"a.md\u001fS":{"helpful":1.5}}})", std::nullopt},
      {R"({"entries":{"a.md\u001fS":{"helpful":4294967296}}})", std::nullopt},
      {R"({"entries":{"a.md\u001fS":{"harmful":1,"harmful":2}}})", std::nullopt},
      {R"({"seq":1,"seq":2})", std::nullopt},
      {R"({"seq":-1})", std::nullopt},
      {R"({"seq":1} x)", std::nullopt},
      {R"({"seq":"1"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_usefulness(c.text), c.expected) << c.text;
}

// Emptiness counts differently for each variable: an empty TOLVAR_HOME is passed over for HOME,
// but an empty HOME ends the search.
TEST(UsefulnessHome, TolvarHomeThenHomeThenProfile) {
  struct Case {
    std::optional<std::string> tolvar_home;
    std::optional<std::string> home;
    std::optional<std::string> profile;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases{
      {"/t", "/h", "/p", fs::path("/t")},
      {"", "/h", "/p", fs::path("/h")},
      {std::nullopt, "/h", "/p", fs::path("/h")},
      // An empty HOME means no home; USERPROFILE is not consulted.
      {std::nullopt, "", "/p", std::nullopt},
      {std::nullopt, std::nullopt, "/p", fs::path("/p")},
      {std::nullopt, std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Scoped to one iteration, so no case sees the variables of the one before.
    ScopedEnv a("TOLVAR_HOME", c.tolvar_home);
    ScopedEnv b("HOME", c.home);
    ScopedEnv d("USERPROFILE", c.profile);
    EXPECT_EQ(usefulness_home(), c.expected) << c.tolvar_home.value_or("-") << " " << c.home.value_or("-");
  }
}

// The sequence number rises once per key, not once per call: the first call stamps a with 1 and b
// with 2, the second stamps a with 3.
TEST(CreditUsefulness, RaisesSeqCountsAndRecency) {
  UsefulnessStore store;
  const std::string a = usefulness_key("a.md", "S");
  const std::string b = usefulness_key("b.md", "S");
  credit_usefulness(store, {a, b}, true);
  credit_usefulness(store, {a}, false);
  EXPECT_EQ(store.seq, 3u);
  EXPECT_EQ(store.entries.at(a), (ChunkStat{1, 1, 3}));
  EXPECT_EQ(store.entries.at(b), (ChunkStat{1, 0, 2}));
}

// Wrapping to 0 would turn the most used chunk into an unused one and make the newest stamp look
// like the oldest, first in line for removal.
TEST(CreditUsefulness, CountsAndSeqSaturate) {
  UsefulnessStore store;
  const std::string a = usefulness_key("a.md", "S");
  store.seq = std::numeric_limits<std::uint64_t>::max();
  store.entries[a] = ChunkStat{std::numeric_limits<std::uint32_t>::max(), 0, 0};
  credit_usefulness(store, {a}, true);
  EXPECT_EQ(store.seq, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(store.entries.at(a).helpful, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(store.entries.at(a).updated, std::numeric_limits<std::uint64_t>::max());
}

TEST(CreditUsefulness, LeastRecentlyCreditedGiveWayPastTheCap) {
  UsefulnessStore store;
  std::vector<std::string> keys;
  // The <= makes one key more than the cap. Credited in order, the first key has the lowest stamp
  // and is the one to go.
  for (std::size_t i = 0; i <= kMaxUsefulnessEntries; ++i)
    keys.push_back(usefulness_key("doc" + std::to_string(i), "S"));
  for (const std::string& key : keys) credit_usefulness(store, {key}, true);
  EXPECT_EQ(store.entries.size(), kMaxUsefulnessEntries);
  EXPECT_FALSE(store.entries.contains(keys.front()));
  EXPECT_TRUE(store.entries.contains(keys[1]));
  EXPECT_TRUE(store.entries.contains(keys.back()));
}

TEST(CreditUsefulness, EqualRecencyBreaksTiesByKey) {
  UsefulnessStore store;
  for (std::size_t i = 0; i < kMaxUsefulnessEntries; ++i)
    store.entries[usefulness_key("m" + std::to_string(i), "S")] = ChunkStat{1, 0, 5};
  // Written straight into the map, because crediting would give each entry its own stamp. The
  // store now stands one over the cap, and trimming waits for the next credit.
  store.entries[usefulness_key("a", "S")] = ChunkStat{1, 0, 5};
  // Makes the credit below stamp "z" with 6, newer than all the others at 5, so it stays although
  // its key sorts last.
  store.seq = 5;
  credit_usefulness(store, {usefulness_key("z", "S")}, true);
  // Two over the cap: the two smallest keys among the oldest go.
  EXPECT_EQ(store.entries.size(), kMaxUsefulnessEntries);
  EXPECT_FALSE(store.entries.contains(usefulness_key("a", "S")));
  EXPECT_FALSE(store.entries.contains(usefulness_key("m0", "S")));
  EXPECT_TRUE(store.entries.contains(usefulness_key("m1", "S")));
  EXPECT_TRUE(store.entries.contains(usefulness_key("z", "S")));
}

TEST(UsefulnessFile, SavedCompactThenLoadedBack) {
  TempDir home;
  UsefulnessStore store;
  credit_usefulness(store, {usefulness_key("a.md", "S")}, false);
  save_usefulness(home.path(), store);
  const fs::path file = home.path() / ".tolvar" / "knowledge-usefulness.json";
  // Pins the exact bytes: no spaces, a fixed field order, and the key's separator written as a
  // JSON escape.
  EXPECT_EQ(test_support::read_file(file),
            R"({"seq":1,"entries":{"a.md\u001fS":{"helpful":0,"harmful":1,"updated":1}}})");
  EXPECT_EQ(load_usefulness(home.path()), store);
  // Only the store is left beside it: the temporary file was renamed away.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"knowledge-usefulness.json"});
}

TEST(UsefulnessFile, MissingOrMalformedReadsEmpty) {
  TempDir home;
  EXPECT_EQ(load_usefulness(home.path()), UsefulnessStore{});
  test_support::write_file(home.path() / ".tolvar" / "knowledge-usefulness.json", R"({"seq":3,"entries":{}} trailing)");
  // Nothing is salvaged from malformed text: the 3 that could be read before the trailing word is
  // dropped as well.
  EXPECT_EQ(load_usefulness(home.path()), UsefulnessStore{});
  // An ordinary literal, because a raw string would keep the escape as four characters. The byte
  // 0xFF is never valid in UTF-8, so the key is malformed.
  test_support::write_file(home.path() / ".tolvar" / "knowledge-usefulness.json",
                           "{\"seq\":3,\"entries\":{\"\xff\":{}}}");
  EXPECT_EQ(load_usefulness(home.path()), UsefulnessStore{});
}

TEST(UsefulnessFile, AFailedWriteIsPassedOver) {
  // A file in the place of `.tolvar` makes the write fail; nothing throws and
  // nothing is clobbered.
  TempDir home;
  test_support::write_file(home.path() / ".tolvar", "not a directory");
  UsefulnessStore store;
  store.seq = 2;
  EXPECT_NO_THROW(save_usefulness(home.path(), store));
  EXPECT_EQ(test_support::read_file(home.path() / ".tolvar"), "not a directory");
  // Loading meets the same obstacle and gives an empty store, not the one with sequence number 2
  // that could not be saved.
  EXPECT_EQ(load_usefulness(home.path()), UsefulnessStore{});
}

}  // namespace
}  // namespace tolvar::knowledge
