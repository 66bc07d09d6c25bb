/*
 * Checks how the size of a model's context window is found in OpenCode configuration. The tests go
 * from the inside out: first parsing a single number, then finding a model's entry in one JSON
 * document, and last the lookup over several files in a temporary project and home. An unknown
 * size is expected as nullopt at each of these levels, not as zero or an error.
 */
#include "tui/services/context_window.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tui/services/env_map.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::TempDir;
using test_support::write_file;
using testing::env_of;

// Wraps the models as {"provider": {name: {"models": ...}}}, the nesting the lookup walks through.
json with_models(const char* provider, json models) { return {{"provider", {{provider, {{"models", models}}}}}}; }

TEST(ParseContextNumber, AcceptsIntegersAndDigitTextsWithSeparatorsOnly) {
  // Commas and underscores are dropped and one leading plus is accepted, but at least one digit
  // must remain, so "+" and ",_" fail. The largest 64-bit value passes, and one more gives nullopt
  // instead of wrapping round to 0. A plain 0 is a valid result, distinct from nullopt.
  const std::vector<std::pair<json, std::optional<std::uint64_t>>> cases = {
      {200000, 200000},
      {0, 0},
      {"200,000", 200000},
      {"+1_000_000", 1000000},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"200k", std::nullopt},
      {" 200", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {",_", std::nullopt},
      {200000.5, std::nullopt},
      {-1, std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(parse_context_number(value), expected) << value.dump();
}

TEST(OpenCodeModelContext, FindsTheEntryExactlyThenIgnoringCaseThenByVariant) {
  // The entries cover three ways to list variants: a plain string, an object with an id, and the
  // keys of an object. They also put the size in different fields, once as the text "1,024".
  const json config = with_models("anthropic", {{"Claude-X", {{"limit", {{"context", 200000}}}}},
                                                {"base", {{"variants", json::array({"fast", {{"id", "slow"}}})},
                                                          {"limits", {{"context", 65536}}}}},
                                                {"keyed", {{"variants", {{"v1", json::object()}}},
                                                           {"contextWindow", "1,024"}}}});
  EXPECT_EQ(opencode_model_context(config, "anthropic/Claude-X"), 200000u);
  EXPECT_EQ(opencode_model_context(config, "anthropic/claude-x"), 200000u);
  EXPECT_EQ(opencode_model_context(config, "claude-x"), 200000u);  // no provider: every provider is asked
  // No model is called "base/fast", so "fast" is matched as a variant of "base" and gets that
  // entry's 65536.
  EXPECT_EQ(opencode_model_context(config, "anthropic/base/fast"), 65536u);
  EXPECT_EQ(opencode_model_context(config, "anthropic/BASE/slow"), 65536u);
  EXPECT_EQ(opencode_model_context(config, "anthropic/keyed/v1"), 1024u);
  // An unlisted variant does not fall back to the size of its base model.
  EXPECT_EQ(opencode_model_context(config, "anthropic/base/turbo"), std::nullopt);
  EXPECT_EQ(opencode_model_context(config, "anthropic/other"), std::nullopt);
}

TEST(OpenCodeModelContext, TriesTheNamedProviderFirstThenAllOthers) {
  const json config = {{"provider",
                        {{"a", {{"models", {{"m", {{"context", 1}}}}}}},
                         {"b", {{"models", {{"m", {{"context", 2}}}}}}},
                         {"c", {{"models", {{"n", {{"context", 3}}}}}}}}}};
  EXPECT_EQ(opencode_model_context(config, "b/m"), 2u);
  EXPECT_EQ(opencode_model_context(config, "c/m"), 1u);  // c has no m: the others in key order
  // The provider zzz does not exist, a and b list only m, and so c answers with 3.
  EXPECT_EQ(opencode_model_context(config, "zzz/n"), 3u);
}

TEST(OpenCodeModelContext, TakesTheFirstFieldThatParsesAndOnlyTheProviderKeyWhenPresent) {
  // "lots" is no number, so the search moves on from limit.context to the plain context field.
  EXPECT_EQ(opencode_model_context(with_models("p", {{"m", {{"limit", {{"context", "lots"}}}, {"context", 7}}}}), "p/m"),
            7u);
  // The order of fields is the lookup's own: the JSON object sorts contextWindow before
  // context_window, yet 9 is expected.
  EXPECT_EQ(opencode_model_context(with_models("p", {{"m", {{"context_window", 9}, {"contextWindow", 8}}}}), "p/m"),
            9u);
  // An existing "provider" key shuts out "providers" even though its model list is empty.
  const json both = {{"provider", {{"p", {{"models", json::object()}}}}},
                     {"providers", {{"p", {{"models", {{"m", {{"context", 5}}}}}}}}}};
  EXPECT_EQ(opencode_model_context(both, "p/m"), std::nullopt);
  const json plural = {{"providers", {{"p", {{"models", {{"m", {{"context", 5}}}}}}}}}};
  EXPECT_EQ(opencode_model_context(plural, "p/m"), 5u);
  // A provider value of the wrong type, or a document that is not an object, gives nullopt and
  // must not throw.
  EXPECT_EQ(opencode_model_context({{"provider", "p"}}, "p/m"), std::nullopt);
  EXPECT_EQ(opencode_model_context(json::array(), "p/m"), std::nullopt);
}

class ContextWindow : public ::testing::Test {
 protected:
  TempDir project;
  TempDir home;
  EnvReader env() const { return env_of({{"HOME", home.path().string()}}); }
  void SetUp() override { fs::create_directory(project.path() / ".git"); }
};

TEST_F(ContextWindow, TheModelNamedInALaterDocumentTakesItsSizeFromAnEarlierOne) {
  // The project file knows the size but names no model, and the home file does the reverse. The
  // model is chosen first and its size is then looked for across the documents.
  write_file(project.path() / "opencode.json",
             with_models("anthropic", {{"claude-x", {{"limit", {{"context", 200000}}}}}}).dump());
  write_file(home.path() / ".config/opencode/opencode.json", R"({"model": "anthropic/claude-x"})");
  EXPECT_EQ(model_context_window("opencode", project.path(), env()), 200000u);
  EXPECT_EQ(reported_model_context_window("opencode", project.path(), "  anthropic/claude-x ", env()), 200000u);
  EXPECT_EQ(reported_model_context_window("opencode", project.path(), "other", env()), std::nullopt);
  // A blank reported name does not fall back to the model that the home file names.
  EXPECT_EQ(reported_model_context_window("opencode", project.path(), "  ", env()), std::nullopt);
}

TEST_F(ContextWindow, OnlyTheFirstModelNamingDocumentChoosesTheModel) {
  // This file comes before the project's opencode.json, so "p/unknown" is the choice. Its size is
  // not known, and the 10 of the later p/m must not be shown in its place.
  write_file(project.path() / ".opencode/opencode.json", R"({"model": "p/unknown"})");
  write_file(project.path() / "opencode.json",
             R"({"model": "p/m", "provider": {"p": {"models": {"m": {"context": 10}}}}})");
  EXPECT_EQ(model_context_window("opencode", project.path(), env()), std::nullopt);
}

TEST_F(ContextWindow, OtherBasesAndMissingConfigurationAreUnknown) {
  write_file(project.path() / "opencode.json",
             R"({"model": "p/m", "provider": {"p": {"models": {"m": {"context": 10}}}}})");
  // This proves that the configuration itself works, so the nullopt results in the loop are due to
  // the base id alone.
  EXPECT_EQ(model_context_window("opencode", project.path(), env()), 10u);
  for (const char* base : {"codex", "claude-code", "OpenCode", "offline"}) {
    EXPECT_EQ(model_context_window(base, project.path(), env()), std::nullopt) << base;
    EXPECT_EQ(reported_model_context_window(base, project.path(), "p/m", env()), std::nullopt) << base;
  }
  TempDir empty;
  fs::create_directory(empty.path() / ".git");
  EXPECT_EQ(model_context_window("opencode", empty.path(), env_of({})), std::nullopt);
}

}  // namespace
}  // namespace tolvar::tui
