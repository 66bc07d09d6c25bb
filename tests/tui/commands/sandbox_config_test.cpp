/*
 * Checks how the sandbox mode is written into .tolvarrc without disturbing the user's own text.
 * with_sandbox_mode works on text in memory and returns either the new text or an error;
 * persist_sandbox_mode applies the change to the file under a project root and returns an error,
 * or nothing on success. Comparisons are made on exact bytes, since a result that merely parses to
 * the same values could still have lost comments or spacing.
 */
#include "tui/commands/sandbox_config.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using agent::state::SandboxMode;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(SandboxConfig, OnlyTheModeChangesEveryOtherByteStays) {
  struct Case {
    std::string_view name;
    std::string_view before;
    std::string_view after;
  };
  // Where the key goes depends on how codex is already defined, because TOML forbids defining a
  // table twice. After dotted codex. keys or an inline table a new [codex] header would be
  // invalid, so the key joins the form in use; after [codex.profiles] alone the header is allowed.
  // A plain value is replaced by an inline table and its comment stays. The cases with 日本 tell
  // characters from bytes: the two characters take six bytes in UTF-8, so a column counted in
  // characters would put the edit four bytes too early.
  const Case cases[] = {
      {"a commented section",
       "# project settings\n[quality]\nthreshold = 80  # strict\n\n[codex]\n# how codex may act\n"
       "sandbox_mode = 'read-only'   # was safe\nmodel = \"x\"\n\n[pipeline]\nauto_approve_gates = false\n",
       "# project settings\n[quality]\nthreshold = 80  # strict\n\n[codex]\n# how codex may act\n"
       "sandbox_mode = \"danger-full-access\"   # was safe\nmodel = \"x\"\n\n[pipeline]\nauto_approve_gates = false\n"},
      {"no codex table", "[quality]\nthreshold = 80 # keep\n",
       "[quality]\nthreshold = 80 # keep\n\n[codex]\nsandbox_mode = \"danger-full-access\"\n"},
      {"no line feed at the end", "[quality]\nthreshold = 80",
       "[quality]\nthreshold = 80\n\n[codex]\nsandbox_mode = \"danger-full-access\"\n"},
      {"codex as a plain value", "codex = 1 # old\n[q]\nx = 2\n",
       "codex = { sandbox_mode = \"danger-full-access\" } # old\n[q]\nx = 2\n"},
      {"a codex section without the key", "[codex]   # here\nmodel = \"m\"\n",
       "[codex]   # here\nsandbox_mode = \"danger-full-access\"\nmodel = \"m\"\n"},
      {"dotted keys", "title = \"t\"\ncodex.sandbox_mode = \"read-only\"\ncodex.model = \"m\"\n",
       "title = \"t\"\ncodex.sandbox_mode = \"danger-full-access\"\ncodex.model = \"m\"\n"},
      {"dotted keys without the mode", "codex.model = \"m\"\n[a]\nb = 1\n",
       "codex.sandbox_mode = \"danger-full-access\"\ncodex.model = \"m\"\n[a]\nb = 1\n"},
      {"an inline table", "codex = { model = \"m\" }  # inline\n",
       "codex = { model = \"m\", sandbox_mode = \"danger-full-access\" }  # inline\n"},
      {"an inline table holding the mode", "codex = {sandbox_mode=\"read-only\", model = \"m\"}\n",
       "codex = {sandbox_mode=\"danger-full-access\", model = \"m\"}\n"},
      {"an empty inline table", "codex = {}\n", "codex = { sandbox_mode = \"danger-full-access\" }\n"},
      {"only a sub-table", "[codex.profiles]\nfast = true\n",
       "[codex.profiles]\nfast = true\n\n[codex]\nsandbox_mode = \"danger-full-access\"\n"},
      {"a byte order mark", "\xEF\xBB\xBF" "codex = 1\n", "\xEF\xBB\xBF" "codex = { sandbox_mode = \"danger-full-access\" }\n"},
      {"non-ASCII text before the value", "codex = { model = \"日本\", sandbox_mode = \"read-only\" }\n",
       "codex = { model = \"日本\", sandbox_mode = \"danger-full-access\" }\n"},
      {"non-ASCII text before the brace", "codex = { model = \"日本\" }\n",
       "codex = { model = \"日本\", sandbox_mode = \"danger-full-access\" }\n"},
      {"a blank file", "  \n\n", "[codex]\nsandbox_mode = \"danger-full-access\"\n"},
      {"a non-ASCII comment", "# 项目设置\n[codex]\nsandbox_mode = \"read-only\" # 只读\n",
       "# 项目设置\n[codex]\nsandbox_mode = \"danger-full-access\" # 只读\n"},
  };
  for (const Case& c : cases) {
    const SandboxEdit edit = with_sandbox_mode(c.before, SandboxMode::DangerFullAccess);
    // Must be an ASSERT: text is empty when the edit is refused, and the next line dereferences
    // it.
    ASSERT_TRUE(edit.text) << c.name << ": " << edit.error;
    EXPECT_EQ(*edit.text, c.after) << c.name;
  }
}

TEST(SandboxConfig, AMissingFileIsCreated) {
  TempDir root;
  EXPECT_FALSE(persist_sandbox_mode(root.path(), SandboxMode::ReadOnly));
  EXPECT_EQ(read_file(root.path() / ".tolvarrc"), "[codex]\nsandbox_mode = \"read-only\"\n");
  // The second call meets the file the first one made and has to replace the value in place;
  // adding a section again would leave [codex] twice.
  EXPECT_FALSE(persist_sandbox_mode(root.path(), SandboxMode::WorkspaceWrite));
  EXPECT_EQ(read_file(root.path() / ".tolvarrc"), "[codex]\nsandbox_mode = \"workspace-write\"\n");
}

TEST(SandboxConfig, FilesThatCannotBeEditedAreRefusedUntouched) {
  // Text that cannot be parsed gives no place to edit, and in the last two codex or its key
  // already has a shape that cannot take a plain value. The bytes are compared afterwards, so an
  // error returned after a partial write would still fail.
  const std::string_view refused[] = {
      "[codex\nx = 1\n",                         // not TOML
      "a = \"\xFF\xFE\"\n",                      // not UTF-8
      "[[codex]]\nsandbox_mode = \"x\"\n",       // an array of tables
      "[codex.sandbox_mode]\nlevel = 1\n",       // the key is a table
  };
  for (const std::string_view bytes : refused) {
    TempDir root;
    write_file(root.path() / ".tolvarrc", bytes);
    const std::optional<std::string> error = persist_sandbox_mode(root.path(), SandboxMode::ReadOnly);
    EXPECT_TRUE(error) << bytes;
    EXPECT_EQ(read_file(root.path() / ".tolvarrc"), bytes);
  }
  TempDir root;
  write_file(root.path() / ".tolvarrc", "[codex\n");
  // The prefix ends at the opening bracket because the detail that follows differs with the parse
  // error.
  EXPECT_TRUE(persist_sandbox_mode(root.path(), SandboxMode::ReadOnly)->starts_with("'.tolvarrc exists but isn't valid TOML ("));
}

}  // namespace
}  // namespace tolvar::tui
