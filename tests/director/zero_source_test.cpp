#include "agent/session/zero_source.hpp"

#include <gtest/gtest.h>

#include "agent/events/engine_event.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::session {
namespace {

using test_support::TempDir;
using test_support::write_file;

TEST(ZeroSourceClaim, WarnsOnlyWhenAClaimedChangeLeftNoRealSource) {
  TempDir root;
  // A reply that claims nothing is not checked, even in an empty workspace.
  EXPECT_FALSE(zero_source_claim_warning(root.path(), "Here is an explanation of the design."));

  const auto warning = zero_source_claim_warning(root.path(), "I created the login page and added tests.");
  ASSERT_TRUE(warning.has_value());
  EXPECT_TRUE(warning->starts_with(std::string(events::kBlockAbortedMarker) + "[warn] "));

  // Comments alone are not real source.
  write_file(root.path() / "src" / "app.ts", "// nothing yet\n\n");
  EXPECT_TRUE(zero_source_claim_warning(root.path(), "I created the app.").has_value());

  write_file(root.path() / "src" / "app.ts", "export const app = 1;\n");
  EXPECT_FALSE(zero_source_claim_warning(root.path(), "I created the app.").has_value());
}

}  // namespace
}  // namespace tolvar::agent::session
