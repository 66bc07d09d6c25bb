/*
 * Checks that the prompt context asks for just the blocks its flags select, passes query and seat
 * on to the sources, and lets a source's failure through. Most cases swap the sources for stubs
 * that log their calls, so both the calls and their order can be compared; one test uses the real
 * sources on a temporary project to see what lands on disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/phases/firmware.hpp"
#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Sources that log every call with its arguments.
FirmwareSources logging_sources(std::vector<std::string>& calls) {
  FirmwareSources s;
  // The lambdas hold the caller's vector by reference, so it must outlive the returned sources. An
  // empty focus list is logged as "map:", since front() may not be called on an empty vector.
  s.repo_map = [&calls](const fs::path&, const std::vector<std::string>& focus) {
    calls.push_back("map:" + (focus.empty() ? std::string() : focus.front()));
    return std::string("MAP");
  };
  s.knowledge_digest = [&calls](const fs::path&, std::string_view query, const std::optional<std::string>& seat) {
    // A missing seat is logged as "-", which keeps it apart from a seat that is an empty string.
    calls.push_back("digest:" + std::string(query) + ":" + seat.value_or("-"));
    return std::string("DIGEST");
  };
  s.team_experience = [&calls](const fs::path&, const std::optional<std::string>& seat, std::string_view query) {
    calls.push_back("experience:" + std::string(query) + ":" + seat.value_or("-"));
    return std::string("EXPERIENCE");
  };
  return s;
}

TEST(PromptContext, BlocksFollowTheFlagsAndTheSeat) {
  struct Case {
    bool map, knowledge;
    std::optional<std::string> seat;
    std::vector<std::string> calls;
    std::string repo_map, digest, experience;
  };
  // The knowledge flag drives the digest and the experience together, while the map has its own
  // flag. The first row names a seat with both flags off, showing that a seat alone triggers no
  // call.
  const std::vector<Case> cases = {
      {false, false, "architect", {}, "", "", ""},
      {false, true, std::nullopt, {"digest:q:-", "experience:q:-"}, "", "DIGEST", "EXPERIENCE"},
      {true,
       true,
       "qa-engineer",
       {"map:src", "digest:q:qa-engineer", "experience:q:qa-engineer"},
       "MAP",
       "DIGEST",
       "EXPERIENCE"},
      {true, false, std::nullopt, {"map:src"}, "MAP", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh log for each case keeps the calls of one row out of the next.
    std::vector<std::string> calls;
    const auto out = build_prompt_context(PromptContextJob{"/nowhere", {"src"}, "q", c.seat, c.map, c.knowledge},
                                          logging_sources(calls));
    // Vector equality also fixes the order: map, then digest, then experience.
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(out.repo_map, c.repo_map);
    EXPECT_EQ(out.digest, c.digest);
    EXPECT_EQ(out.experience, c.experience);
  }
}

TEST(PromptContext, WithTheRealSourcesNothingIsTouchedUnlessAsked) {
  TempDir dir;
  write_file(dir.path() / "src" / "app.ts", "export function start() {}\n");
  // With no sources passed, the real ones are used.
  const auto none = build_prompt_context(PromptContextJob{dir.path(), {}, "q", std::nullopt, false, false});
  EXPECT_EQ(none.repo_map + none.digest + none.experience, "");
  // With both flags off, not even the .tolvar directory may appear in the project.
  EXPECT_FALSE(fs::exists(dir.path() / ".tolvar"));

  const auto mapped = build_prompt_context(PromptContextJob{dir.path(), {}, "q", std::nullopt, true, false});
  EXPECT_NE(mapped.repo_map.find("\nsrc/app.ts\n  fn export function start() {}  ·1\n"), std::string::npos)
      << mapped.repo_map;
  // Asking for the map has a side effect: the symbol cache is written inside the project.
  EXPECT_TRUE(fs::exists(dir.path() / ".tolvar" / "repomap-cache" / "symbols.json"));
}

TEST(PromptContext, AFailingSourceFailsTheJob) {
  std::vector<std::string> calls;
  auto sources = logging_sources(calls);
  // The return type must be spelled out. A body that only throws would be deduced as void and
  // would not fit a source that returns a string.
  sources.knowledge_digest = [](const fs::path&, std::string_view, const std::optional<std::string>&) -> std::string {
    throw std::runtime_error("index broken");
  };
  // The exception reaches the caller and is not turned into an empty digest.
  EXPECT_THROW(build_prompt_context(PromptContextJob{"/nowhere", {}, "q", std::nullopt, true, true}, sources),
               std::runtime_error);
}

}  // namespace
}  // namespace tolvar::agent::phases
