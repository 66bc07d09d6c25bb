/*
 * Follows a phase from its name to the search hits it lets through. Setting strings are parsed
 * into overrides and extra directories, `phase_subdirs` merges these with the phase's own row, and
 * `select_for_phase` applies the resulting list to ranked candidates. Its result carries the kept
 * hits and a flag telling whether the filter matched nothing and gave way to the unfiltered top.
 * The indexes are built from bare paths and the scores are made up, so nothing here depends on
 * real ranking.
 */
#include "knowledge/phase_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knowledge/postings.hpp"

namespace tolvar::knowledge {
namespace {

using Dirs = std::vector<std::string>;

// Only the path and the learned flag matter to the filter; the single token is the same for every
// chunk made here.
Chunk at(std::string path, bool learned = false) {
  Chunk chunk;
  chunk.meta.path = std::move(path);
  chunk.meta.is_learned = learned;
  chunk.tokens = {"x"};
  return chunk;
}

// Candidates for every chunk of the index, in index order, with falling scores.
std::vector<ScoredChunk> all_of(const Bm25Index& index) {
  std::vector<ScoredChunk> out;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) out.push_back({i, 10.0 - static_cast<double>(i)});
  return out;
}

// Turns kept positions back into paths for readable comparisons. The lookup is unchecked, so the
// selection must hold only positions inside this same index.
std::vector<std::string> kept_paths(const Bm25Index& index, const PhaseSelection& selection) {
  std::vector<std::string> out;
  for (const ScoredChunk& hit : selection.kept) out.push_back(index.chunks[hit.chunk].meta.path);
  return out;
}

TEST(PhaseNames, WireAndVariantNamesOfEveryPhase) {
  const std::vector<std::tuple<RetrievalPhase, std::string, std::string>> cases{
      {RetrievalPhase::Research, "research", "Research"},
      {RetrievalPhase::Docs, "docs", "Docs"},
      {RetrievalPhase::DocsConfirm, "docs_confirm", "DocsConfirm"},
      {RetrievalPhase::Spec, "spec", "Spec"},
      {RetrievalPhase::Frontend, "frontend", "Frontend"},
      {RetrievalPhase::PreviewConfirm, "preview_confirm", "PreviewConfirm"},
      {RetrievalPhase::Backend, "backend", "Backend"},
      {RetrievalPhase::Quality, "quality", "Quality"},
      {RetrievalPhase::Delivery, "delivery", "Delivery"},
  };
  // Runs each name in both directions, so a phase whose wire name was changed on one side only
  // would show up.
  for (const auto& [phase, wire, variant] : cases) {
    EXPECT_EQ(phase_wire_name(phase), wire);
    EXPECT_EQ(phase_variant_name(phase), variant);
    EXPECT_EQ(phase_from_wire_name(wire), phase);
  }
  // Lookup is exact about case: `Backend` is a variant name, not a wire name.
  EXPECT_EQ(phase_from_wire_name("Backend"), std::nullopt);
  EXPECT_EQ(phase_from_wire_name(""), std::nullopt);
}

TEST(PhaseSubdirOverrides, ParsesEntriesOneByOne) {
  struct Case {
    // An unset variable and an empty one both give no overrides; the optional lets the table hold
    // the two apart.
    std::optional<std::string> value;
    PhaseSubdirOverrides expected;
  };
  // Entries are split at semicolons and then at their first colon, so `docs:a:b` names the
  // directory `a:b`. A later entry replaces an earlier one for the same phase, unless its list
  // comes out empty: `spec:a;spec: , ` keeps `a`. Unknown phase names are kept, and lower-casing
  // touches ASCII only, which leaves the first letter of `ÄBC` as it is.
  const std::vector<Case> cases{
      {std::nullopt, {}},
      {"", {}},
      {"Backend : api , database ;", {{"backend", {"api", "database"}}}},
      {"docs:", {}},
      {"docs:a:b", {{"docs", {"a:b"}}}},
      {"backend:backend,api;frontend:frontend,design",
       {{"backend", {"backend", "api"}}, {"frontend", {"frontend", "design"}}}},
      {"nocolon;spec:x", {{"spec", {"x"}}}},
      {"spec:a;spec:b", {{"spec", {"b"}}}},
      {"spec:a;spec: , ", {{"spec", {"a"}}}},
      {"unknown:z", {{"unknown", {"z"}}}},
      {"ÄBC:z", {{"Äbc", {"z"}}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_phase_subdir_overrides(c.value), c.expected) << c.value.value_or("<unset>");
}

TEST(ExtraSubdirs, CommaListTrimmedWithEmptiesDropped) {
  EXPECT_EQ(parse_extra_subdirs(std::nullopt), Dirs{});
  EXPECT_EQ(parse_extra_subdirs(""), Dirs{});
  // Order and repeats survive: `mobile` is listed twice and stays twice.
  EXPECT_EQ(parse_extra_subdirs(" mobile , ,a,mobile,"), (Dirs{"mobile", "a", "mobile"}));
}

TEST(PhaseSubdirs, OverrideReplacesTheRowAndExtraIsAppended) {
  const Dirs backend = phase_subdirs(RetrievalPhase::Backend, {}, {});
  // Shows that the default row has `database`, so its absence in the next result proves that an
  // override replaces the row instead of adding to it. Extras still follow the override.
  EXPECT_NE(std::find(backend.begin(), backend.end(), "database"), backend.end());
  EXPECT_EQ(phase_subdirs(RetrievalPhase::Backend, {{"backend", {"api"}}}, {"extra"}), (Dirs{"api", "extra"}));
  // The gates have no row of their own.
  EXPECT_EQ(phase_subdirs(RetrievalPhase::DocsConfirm, {}, {}), Dirs{});
  EXPECT_EQ(phase_subdirs(RetrievalPhase::PreviewConfirm, {}, {"mobile"}), Dirs{"mobile"});
  // The docs and frontend rows name `design`, not `design-systems`.
  for (const RetrievalPhase phase : {RetrievalPhase::Docs, RetrievalPhase::Frontend}) {
    const Dirs dirs = phase_subdirs(phase, {}, {});
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), "design"), dirs.end());
    EXPECT_EQ(std::find(dirs.begin(), dirs.end(), "design-systems"), dirs.end());
  }
}

TEST(SelectForPhase, DefaultRowsByPath) {
  // Directories match as whole path parts: `design` lets `design/c.md` in but not
  // `design-systems/a.md`. The last path has no slash at all and still counts as lying in
  // `backend`.
  const Bm25Index index = build_postings({at("security/01-standards/x.md"), at("design-systems/a.md"),
                                          at("mobile-x/b.md"), at("design/c.md"), at("backend")});
  const auto candidates = all_of(index);
  struct Case {
    RetrievalPhase phase;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases{
      {RetrievalPhase::Backend, {"security/01-standards/x.md", "backend"}},
      {RetrievalPhase::Quality, {"security/01-standards/x.md"}},
      {RetrievalPhase::Delivery, {"security/01-standards/x.md"}},
      {RetrievalPhase::Docs, {"design/c.md"}},
      {RetrievalPhase::Frontend, {"design/c.md"}},
  };
  for (const Case& c : cases) {
    const auto selection = select_for_phase(index, candidates, c.phase, phase_subdirs(c.phase, {}, {}), 10);
    EXPECT_EQ(kept_paths(index, selection), c.kept) << phase_wire_name(c.phase);
    EXPECT_FALSE(selection.fell_back);
  }
}

TEST(SelectForPhase, LearnedChunksPassEveryFilteredPhase) {
  // The first two learned paths pass on their names alone, since `at` leaves their flag false;
  // `misc/y.md` passes on its flag alone. The two under `other` show that the filter is really at
  // work.
  const Bm25Index index = build_postings(
      {at("other/a.md"), at("learned-notes/x.md"), at("notes/lesson-7.md"), at("misc/y.md", true), at("other/b.md")});
  for (const RetrievalPhase phase :
       {RetrievalPhase::Docs, RetrievalPhase::Spec, RetrievalPhase::Backend, RetrievalPhase::Delivery}) {
    const auto selection = select_for_phase(index, all_of(index), phase, phase_subdirs(phase, {}, {}), 10);
    EXPECT_EQ(kept_paths(index, selection), (Dirs{"learned-notes/x.md", "notes/lesson-7.md", "misc/y.md"}))
        << phase_wire_name(phase);
  }
}

TEST(SelectForPhase, ResearchAndEmptyListsAreNeverFiltered) {
  const Bm25Index index = build_postings({at("other/a.md"), at("mobile/b.md"), at("other/c.md")});
  const auto candidates = all_of(index);
  // Research stays unfiltered even with a list.
  auto selection = select_for_phase(index, candidates, RetrievalPhase::Research, {"mobile"}, 2);
  EXPECT_EQ(kept_paths(index, selection), (Dirs{"other/a.md", "mobile/b.md"}));
  EXPECT_FALSE(selection.fell_back);
  // An empty list means no filter, not a filter that nothing can pass, so all three hits stay and
  // no fallback is reported.
  selection = select_for_phase(index, candidates, RetrievalPhase::DocsConfirm, {}, 10);
  EXPECT_EQ(selection.kept.size(), 3u);
  EXPECT_FALSE(selection.fell_back);
  // With the extra list the gate is filtered too.
  selection = select_for_phase(index, candidates, RetrievalPhase::DocsConfirm,
                               phase_subdirs(RetrievalPhase::DocsConfirm, {}, {"mobile"}), 10);
  EXPECT_EQ(kept_paths(index, selection), Dirs{"mobile/b.md"});
}

TEST(SelectForPhase, CutsTheMatchesToTopKInIncomingOrder) {
  std::vector<Chunk> chunks;
  for (const char* name : {"api/1.md", "x/2.md", "api/3.md", "api/4.md", "api/5.md", "api/6.md"})
    chunks.push_back(at(name));
  const Bm25Index index = build_postings(std::move(chunks));
  // Incoming order is not index order: the filter keeps the incoming one.
  const std::vector<ScoredChunk> candidates{{5, 9}, {1, 8}, {3, 7}, {0, 6}, {2, 5}, {4, 4}};
  // Chunk 1 is the only one outside `api`, which leaves 5, 3, 0, 2, 4, and the cut to three keeps
  // 5, 3, 0. Filtering has to come before the cut: the first three candidates are 5, 1, 3, and
  // only two of them would remain.
  const auto selection = select_for_phase(index, candidates, RetrievalPhase::Backend, {"api"}, 3);
  EXPECT_EQ(selection.kept, (std::vector<ScoredChunk>{{5, 9}, {3, 7}, {0, 6}}));
}

TEST(SelectForPhase, FallsBackToTheUnfilteredTopWhenNothingMatches) {
  const Bm25Index index = build_postings({at("frontend/a.md"), at("frontend/b.md"), at("frontend/c.md")});
  const auto candidates = all_of(index);
  const Dirs dirs = phase_subdirs(RetrievalPhase::Backend, {}, {});
  // None of the three frontend paths is in the backend row, so the result is the incoming list cut
  // to two, with the flag raised to tell it from a real match.
  auto selection = select_for_phase(index, candidates, RetrievalPhase::Backend, dirs, 2);
  EXPECT_TRUE(selection.fell_back);
  EXPECT_EQ(kept_paths(index, selection), (Dirs{"frontend/a.md", "frontend/b.md"}));

  // top_k 0: nothing either way, and the warning only when nothing matched.
  selection = select_for_phase(index, candidates, RetrievalPhase::Backend, dirs, 0);
  EXPECT_TRUE(selection.kept.empty());
  EXPECT_TRUE(selection.fell_back);
  selection =
      select_for_phase(index, candidates, RetrievalPhase::Frontend, phase_subdirs(RetrievalPhase::Frontend, {}, {}), 0);
  EXPECT_TRUE(selection.kept.empty());
  // All three candidates match here and only the cut empties the result, so an empty `kept` cannot
  // stand in for `fell_back`.
  EXPECT_FALSE(selection.fell_back);

  // No candidates: no result and no warning.
  selection = select_for_phase(index, {}, RetrievalPhase::Backend, dirs, 2);
  EXPECT_TRUE(selection.kept.empty());
  EXPECT_FALSE(selection.fell_back);
}

TEST(SelectForPhase, CandidatesOutsideTheIndexNeverMatch) {
  const Bm25Index index = build_postings({at("api/a.md")});
  // Position 7 does not exist in an index of one chunk. It has to be tested against the size
  // before its path is read, and despite its higher score it is dropped without disturbing the
  // valid hit after it.
  const auto selection = select_for_phase(index, {{7, 2.0}, {0, 1.0}}, RetrievalPhase::Backend, {"api"}, 5);
  EXPECT_EQ(selection.kept, (std::vector<ScoredChunk>{{0, 1.0}}));
}

TEST(PhaseFallbackWarning, NamesThePhaseItsListAndTopK) {
  // The phase appears under its variant name, not as `docs_confirm`, and each directory is quoted
  // so that `a b` reads as one entry.
  EXPECT_EQ(phase_fallback_warning(RetrievalPhase::DocsConfirm, {"api", "a b"}, 3),
            "knowledge phase-filter matched 0 chunks; falling back to unfiltered results phase=DocsConfirm "
            "subdirs=[\"api\", \"a b\"] top_k=3");
}

}  // namespace
}  // namespace tolvar::knowledge
