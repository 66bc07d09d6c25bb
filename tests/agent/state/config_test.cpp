/*
 * Checks how the text of .tolvarrc becomes a ProjectConfig. load_text writes the text into a
 * scratch directory, puts its own warning sink in place, loads the file and returns the
 * configuration together with the warnings. Two kinds of bad input are kept apart: broken syntax,
 * a wrong type or a number that does not fit gives back the defaults for the whole file, while a
 * well-formed value outside the accepted range or names is clamped or replaced.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/state/config.hpp"
#include "agent/state/log.hpp"
#include "state_test_support.hpp"

namespace tolvar::agent::state {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Loads `text` as the project's .tolvarrc and collects the warnings logged.
struct Loaded {
  ProjectConfig config;
  std::vector<std::string> warnings;
};

Loaded load_text(const std::string& text) {
  ScratchDir dir;
  write_file(dir.path() / ".tolvarrc", text);
  Loaded out;
  const auto previous = set_warning_sink([&](std::string_view target, std::string_view message, const LogFields&) {
    // Each warning must come from the configuration loader. A mismatch is recorded as a failure,
    // but the message is still collected.
    EXPECT_EQ(target, "tolvar_agent::config");
    out.warnings.emplace_back(message);
  });
  out.config = load_project_config(dir.path());
  // The previous sink must be put back before returning: the lambda refers to the local variable
  // out, which must not be used through it after this function ends.
  set_warning_sink(previous);
  return out;
}

TEST(ProjectConfig, MissingOrEmptyFileGivesDefaults) {
  ScratchDir dir;
  const ProjectConfig missing = load_project_config(dir.path());
  EXPECT_EQ(missing, ProjectConfig{});
  // The defaults are also spelled out as literals, since a comparison with ProjectConfig{} would
  // still hold if a default were changed by accident.
  EXPECT_EQ(missing.quality.threshold, 90u);
  EXPECT_EQ(missing.pipeline.max_review_rounds, 3u);
  EXPECT_TRUE(missing.pipeline.auto_approve_gates);
  EXPECT_EQ(missing.knowledge.engine, "hybrid");
  EXPECT_EQ(missing.knowledge.top_k, 6u);
  EXPECT_EQ(missing.codex.sandbox_mode, "workspace-write");
  const Loaded empty = load_text("");
  EXPECT_EQ(empty.config, ProjectConfig{});
  EXPECT_TRUE(empty.warnings.empty());
}

TEST(ProjectConfig, ReadsEveryKeyInAnyTomlForm) {
  // The text mixes an inline table, dotted keys and headed tables. The dotted pipeline keys must
  // stay above the first [header], because TOML would otherwise place them inside that table. The
  // unknown key colour and the unknown table deploy are there to show that they are ignored
  // without a warning.
  const Loaded l = load_text(
      "\xEF\xBB\xBF"
      "quality = { threshold = 80, skip_checks = [\"Dark mode support\"], colour = 1 }\n"
      "pipeline.skip_phases = [\"research\"]\n"
      "pipeline.max_review_rounds = 7\n"
      "pipeline.strict_coverage = true\n"
      "pipeline.auto_approve_gates = false\n"
      "[experts]\ncustom_knowledge = \"\"\n"
      "[knowledge]\nenabled = false\nengine = \"bm25\"\ntop_k = 12\n"
      "[model]\nprovider = \"x\"\n"
      "[codex]\nsandbox_mode = \"READ_ONLY\"\n"
      "[deploy]\ntarget = 1\n");
  const ProjectConfig& c = l.config;
  EXPECT_EQ(c.quality.threshold, 80u);
  EXPECT_EQ(c.quality.skip_checks, std::vector<std::string>{"Dark mode support"});
  EXPECT_EQ(c.pipeline.skip_phases, std::vector<std::string>{"research"});
  EXPECT_EQ(c.pipeline.max_review_rounds, 7u);
  EXPECT_TRUE(c.pipeline.strict_coverage);
  EXPECT_FALSE(c.pipeline.auto_approve_gates);
  // An empty string in the file is not the same as a missing key: the optional must hold a value,
  // and that value is "".
  ASSERT_TRUE(c.experts.custom_knowledge);
  EXPECT_EQ(*c.experts.custom_knowledge, "");
  EXPECT_FALSE(c.knowledge.enabled);
  EXPECT_EQ(c.knowledge.engine, "bm25");
  EXPECT_EQ(c.knowledge.top_k, 12u);
  EXPECT_EQ(c.model.provider, "x");
  EXPECT_EQ(c.codex.sandbox_mode, "read-only");
  EXPECT_TRUE(l.warnings.empty());
}

TEST(ProjectConfig, AnyBadValueDiscardsTheWholeFile) {
  // 4294967296 is one more than an unsigned 32-bit integer can hold, so it is rejected, whereas
  // 250 in the clamping test fits and is lowered to 100. The form 90.0 is refused too, although
  // its value is whole.
  const char* bad[] = {
      "threshold = -1",          "threshold = 4294967296", "threshold = \"90\"", "threshold = 90.0",
      "threshold = true",
  };
  for (const char* line : bad) {
    // A valid sandbox_mode follows the bad line. It differs from the default, so the comparison
    // would fail if any part of the file were kept.
    const Loaded l = load_text(std::string("[quality]\n") + line + "\n[codex]\nsandbox_mode = \"read-only\"\n");
    EXPECT_EQ(l.config, ProjectConfig{}) << line;
    EXPECT_TRUE(l.warnings.empty()) << line;
  }
  const char* files[] = {
      "[pipeline]\nskip_phases = \"research\"\n",
      "[pipeline]\nskip_phases = [\"a\", 1]\n",
      "[quality]\n[quality]\n",
      "[knowledge]\ntop_k = 1\ntop_k = 2\n",
      "quality = 5\n",
      "[knowledge\n",
      "[pipeline]\nstrict_coverage = 1\n",
  };
  for (const char* text : files) EXPECT_EQ(load_text(text).config, ProjectConfig{}) << text;
}

// The threshold may be 0 but is held to at most 100, while top_k is held to the range 1 to 50; 50
// and 51 test both sides of that upper limit.
TEST(ProjectConfig, ClampsAndEngineAndSandboxNormalisation) {
  EXPECT_EQ(load_text("[quality]\nthreshold = 250\n").config.quality.threshold, 100u);
  EXPECT_EQ(load_text("[quality]\nthreshold = 0\n").config.quality.threshold, 0u);
  EXPECT_EQ(load_text("[knowledge]\ntop_k = 0\n").config.knowledge.top_k, 1u);
  EXPECT_EQ(load_text("[knowledge]\ntop_k = 50\n").config.knowledge.top_k, 50u);
  EXPECT_EQ(load_text("[knowledge]\ntop_k = 51\n").config.knowledge.top_k, 50u);

  // Each row sets either the engine or the sandbox mode, so the other column shows the default.
  struct Case {
    const char* toml;
    const char* engine;
    const char* sandbox;
    const char* warning;  // nullptr: none
  };
  // The engine name must match exactly: "BM25" and "hybrid " fall back to bm25 with a warning, and
  // an empty name does so silently. Sandbox modes are read more loosely, with outer spaces
  // trimmed, case ignored and underscores taken as hyphens. Quotes inside a rejected value are
  // escaped in the warning.
  const Case cases[] = {
      {"[knowledge]\nengine = \"hybrid\"", "hybrid", "workspace-write", nullptr},
      {"[knowledge]\nengine = \"\"", "bm25", "workspace-write", nullptr},
      {"[knowledge]\nengine = \"BM25\"", "bm25", "workspace-write",
       "knowledge.engine = \"BM25\" is not bm25 or hybrid — falling back to bm25"},
      {"[knowledge]\nengine = \"hybrid \"", "bm25", "workspace-write",
       "knowledge.engine = \"hybrid \" is not bm25 or hybrid — falling back to bm25"},
      {"[codex]\nsandbox_mode = \" Danger_Full_Access \"", "hybrid", "danger-full-access", nullptr},
      {"[codex]\nsandbox_mode = \"READONLY\"", "hybrid", "read-only", nullptr},
      {"[codex]\nsandbox_mode = \"danger-full\"", "hybrid", "danger-full-access", nullptr},
      {"[codex]\nsandbox_mode = \"workspace_write\"", "hybrid", "workspace-write", nullptr},
      {"[codex]\nsandbox_mode = \"   \"", "hybrid", "workspace-write", nullptr},
      {"[codex]\nsandbox_mode = \"sand\\\"boxed\"", "hybrid", "workspace-write",
       "codex.sandbox_mode = \"sand\\\"boxed\" is not read-only/workspace-write/danger-full-access — falling back to "
       "workspace-write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    const Loaded l = load_text(c.toml);
    EXPECT_EQ(l.config.knowledge.engine, c.engine);
    EXPECT_EQ(l.config.codex.sandbox_mode, c.sandbox);
    // Comparing whole lists checks the number of warnings as well as the text, so a second one
    // would fail the row.
    if (c.warning) EXPECT_EQ(l.warnings, std::vector<std::string>{c.warning});
    else EXPECT_TRUE(l.warnings.empty());
  }
}

// The invalid byte sits in a comment, and the threshold before it is well formed; the whole file
// is discarded all the same.
TEST(ProjectConfig, InvalidUtf8GivesDefaults) {
  EXPECT_EQ(load_text("[quality]\nthreshold = 5\n# \xff\n").config, ProjectConfig{});
}

TEST(SandboxMode, Parse) {
  EXPECT_EQ(parse_sandbox_mode("Full_Access"), SandboxMode::DangerFullAccess);
  EXPECT_EQ(parse_sandbox_mode("  Read-Only "), SandboxMode::ReadOnly);
  EXPECT_EQ(parse_sandbox_mode("readonly"), SandboxMode::ReadOnly);
  // Empty and unknown names both give WorkspaceWrite, so a mistyped mode does not lead to full
  // access.
  EXPECT_EQ(parse_sandbox_mode(""), SandboxMode::WorkspaceWrite);
  EXPECT_EQ(parse_sandbox_mode("anything"), SandboxMode::WorkspaceWrite);
}

}  // namespace
}  // namespace tolvar::agent::state
