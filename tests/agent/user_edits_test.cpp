// Hand edits of the documents under output/ survive a block that writes them
// again: kept beside them, and only when the block really replaced them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent/state/user_edits.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// 2026-03-04T05:06:07.5Z: the copies' stamp keeps whole seconds.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1772600767)) +
                  std::chrono::milliseconds(500);
// Has to stay in step with kNow, because the tests build the expected copy names from it.
constexpr std::string_view kStamp = "20260304T050607";

// The order of the members matters: root is initialised from dir, so dir must be declared first.
struct Project {
  TempDir dir;
  fs::path root = dir.path();
  fs::path doc(std::string_view name) const { return root / "output" / name; }
  // What a block does: writes a document as tolvar would.
  void block_writes(std::string_view name, std::string_view text) const { test_support::write_file(doc(name), text); }
  // Lists the top level only and sorts it, since directory iteration has no fixed order. The
  // output directory must already exist, or the iterator throws.
  std::vector<std::string> output_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "output")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// One block run under the guard.
std::vector<KeptUserCopy> guarded(const Project& p, const std::function<void()>& block) {
  // The guard has to exist before the block runs: once the block has replaced a document, the
  // user's text can no longer be read from it. finish() comes after the block because only then is
  // it known which documents were replaced.
  UserEditGuard guard(p.root, kNow);
  block();
  return guard.finish();
}

TEST(UserEdits, WhatTolvarWroteIsRewrittenWithoutCopies) {
  Project p;
  EXPECT_TRUE(guarded(p, [&] { p.block_writes("shop-prd.md", "v1"); }).empty());
  // finish() records the hash of what the block wrote. The next guard finds the same hash on disk,
  // takes the text for tolvar's own and lets v2 replace it without a copy.
  EXPECT_EQ(read_written_documents(p.root).at("shop-prd.md"), document_hash("v1"));
  EXPECT_TRUE(guarded(p, [&] { p.block_writes("shop-prd.md", "v2"); }).empty());
  EXPECT_EQ(p.output_names(), std::vector<std::string>{"shop-prd.md"});
  EXPECT_EQ(read_written_documents(p.root).at("shop-prd.md"), document_hash("v2"));
}

TEST(UserEdits, AnEditedDocumentWrittenAgainIsKeptBesideIt) {
  Project p;
  (void)guarded(p, [&] { p.block_writes("shop-prd.md", "tolvar v1"); });
  // Written outside any guard, so the text on disk no longer matches the hash recorded for "tolvar
  // v1". That mismatch is what marks it as an edit.
  test_support::write_file(p.doc("shop-prd.md"), "tolvar v1\nMY EDIT\n");

  const auto kept = guarded(p, [&] { p.block_writes("shop-prd.md", "tolvar v2"); });
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].document, p.doc("shop-prd.md"));
  // The stamp goes between stem and extension: shop-prd.md becomes
  // shop-prd.user-20260304T050607.md, so the copy is still a Markdown file and sorts beside its
  // document.
  EXPECT_EQ(kept[0].copy, p.doc("shop-prd.user-" + std::string(kStamp) + ".md"));
  EXPECT_EQ(test_support::read_file(kept[0].copy), "tolvar v1\nMY EDIT\n");
  EXPECT_EQ(test_support::read_file(p.doc("shop-prd.md")), "tolvar v2");
  // The new text is tolvar's: the next block replaces it without a copy.
  EXPECT_TRUE(guarded(p, [&] { p.block_writes("shop-prd.md", "tolvar v3"); }).empty());
}

TEST(UserEdits, AnEditedDocumentTheBlockLeftAloneKeepsNoCopyAndStaysWatched) {
  Project p;
  (void)guarded(p, [&] { p.block_writes("shop-prd.md", "tolvar v1"); });
  test_support::write_file(p.doc("shop-prd.md"), "MY EDIT");
  // This block writes another document, so no copy may remain. The edited text must not be
  // recorded as tolvar's either, or the later block would replace it without keeping it.
  EXPECT_TRUE(guarded(p, [&] { p.block_writes("shop-uiux.md", "ui"); }).empty());
  EXPECT_EQ(p.output_names(), (std::vector<std::string>{"shop-prd.md", "shop-uiux.md"}));
  EXPECT_EQ(test_support::read_file(p.doc("shop-prd.md")), "MY EDIT");
  // Still the user's: a later block that writes it keeps it.
  const auto kept = guarded(p, [&] { p.block_writes("shop-prd.md", "tolvar v2"); });
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(test_support::read_file(kept[0].copy), "MY EDIT");
}

TEST(UserEdits, ADocumentTolvarNeverRecordedCountsAsTheUsers) {
  Project p;
  // No guard has run yet, so there is no hash to compare with. The unknown text is treated as the
  // user's, at the cost of perhaps one needless copy.
  test_support::write_file(p.doc("shop-prd.md"), "written before any record");
  const auto kept = guarded(p, [&] { p.block_writes("shop-prd.md", "tolvar"); });
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(test_support::read_file(kept[0].copy), "written before any record");
}

TEST(UserEdits, ABlockThatNeverFinishesLeavesTheCopies) {
  Project p;
  test_support::write_file(p.doc("shop-prd.md"), "MY EDIT");
  {
    // The inner scope destroys the guard before the check. The copy must therefore be made before
    // the block writes, and the destructor must not remove it.
    UserEditGuard guard(p.root, kNow);
    p.block_writes("shop-prd.md", "half-written");
    // The block died here: no finish.
  }
  EXPECT_EQ(test_support::read_file(p.doc("shop-prd.user-" + std::string(kStamp) + ".md")), "MY EDIT");
}

TEST(UserEdits, ATakenCopyNameIsNotOverwritten) {
  Project p;
  const std::string taken = "shop-prd.user-" + std::string(kStamp) + ".md";
  test_support::write_file(p.doc(taken), "an earlier copy");
  test_support::write_file(p.doc("shop-prd.md"), "MY EDIT");
  const auto kept = guarded(p, [&] { p.block_writes("shop-prd.md", "tolvar"); });
  ASSERT_EQ(kept.size(), 1U);
  // A taken name gets a number before the extension, starting at 2. Two blocks within one second
  // share a stamp, so such a clash can really happen.
  EXPECT_EQ(kept[0].copy.filename(), "shop-prd.user-" + std::string(kStamp) + "-2.md");
  EXPECT_EQ(test_support::read_file(p.doc(taken)), "an earlier copy");
  EXPECT_EQ(test_support::read_file(kept[0].copy), "MY EDIT");
}

TEST(UserEdits, OnlyMarkdownDocumentsOfOutputAreGuarded) {
  // The names alone are tested here. A kept copy is not guarded itself, otherwise copies would be
  // made of copies. The last row shows that a report is recognised by the end of its name, not by
  // the words in it.
  const struct {
    const char* name;
    bool guarded;
  } cases[] = {
      {"shop-prd.md", true},         {"notes.md", true},          {"shop-prd.user-20260304T050607.md", false},
      {"bundle.json", false},        {".hidden.md", false},       {"md", false},
      {"shop-prd.md.DEGRADED", false},
      // Reports rebuilt from tolvar's own checks are never a user's edit,
      // even when a stopped run wrote one without recording it.
      {"shop-quality-gate.md", false}, {"shop-review-report.md", false}, {"shop-pr-body.md", false},
      {"shop-architecture.md", true},  {"quality-gate-notes.md", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_guarded_document(c.name), c.guarded) << c.name;

  Project p;
  test_support::write_file(p.doc("data.json"), "{}");
  test_support::write_file(p.root / "output" / "nested" / "deep.md", "x");
  fs::create_directories(p.root / "elsewhere");
  test_support::write_file(p.root / "elsewhere" / "real.md", "the user's file");
  // The name linked.md would pass the name rule, but the file is a link that leads out of output/.
  // The listing at the end expects no copy of its target.
  fs::create_symlink(p.root / "elsewhere" / "real.md", p.doc("linked.md"));
  const auto kept = guarded(p, [&] {
    test_support::write_file(p.doc("data.json"), "{\"a\":1}");
    test_support::write_file(p.root / "output" / "nested" / "deep.md", "y");
  });
  EXPECT_TRUE(kept.empty());
  // The listing does not descend into nested, so a copy made there would show up only in the kept
  // list checked above.
  EXPECT_EQ(p.output_names(), (std::vector<std::string>{"data.json", "linked.md", "nested"}));
}

}  // namespace
}  // namespace tolvar::agent::state
