/*
 * Checks how the embedding settings are read from environment variables, along with the small
 * parsing and text helpers beside them. Tests that depend on the environment first clear it with
 * CleanEmbedEnv, then set single variables for a scope and compare the result with a table row.
 * Changed variables show on the next call, except in embed_model_name, which keeps its first
 * answer for the whole process. Expected values that depend on that name are therefore computed
 * and not written out.
 */
#include "knowledge/embed_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;
using Opt = std::optional<std::string>;

// The variables read here, all cleared unless a test sets them.
struct CleanEmbedEnv {
  // A null pointer stands for an unset variable, which is not the same as an empty one:
  // embed_base_url tells the two apart.
  ScopedEnv dim{"TOLVAR_EMBED_DIM", nullptr};
  ScopedEnv model{"TOLVAR_EMBED_MODEL", nullptr};
  ScopedEnv allow{"TOLVAR_ALLOW_CLOUD_EMBED", nullptr};
  ScopedEnv embed_key{"OPENAI_EMBED_KEY", nullptr};
  ScopedEnv api_key{"OPENAI_API_KEY", nullptr};
  ScopedEnv base{"OPENAI_EMBED_BASE", nullptr};
  ScopedEnv model_dir{"TOLVAR_EMBED_MODEL_DIR", nullptr};
};

TEST(ActiveDim, TheVariableWinsWhenItIsANonZeroPlainNumber) {
  CleanEmbedEnv clean;
  // Computed, because an earlier test in the same process may already have fixed the model name.
  const std::uint64_t fallback = model_width(embed_model_name());
  struct Case {
    const char* value;
    std::uint64_t expected;
  };
  // A leading plus is accepted but spaces on either side are not. Zero, a negative number, and
  // twenty digits that exceed 64 bits all give the model's own width.
  const std::vector<Case> cases{
      {"768", 768},       {"+768", 768},   {" 768", fallback},
      {"768 ", fallback}, {"0", fallback}, {"-5", fallback},
      {"abc", fallback},  {"", fallback},  {"99999999999999999999", fallback},
  };
  for (const Case& c : cases) {
    ScopedEnv dim("TOLVAR_EMBED_DIM", c.value);
    EXPECT_EQ(active_dim(), c.expected) << c.value;
  }
  EXPECT_GE(fallback, 1u);
}

TEST(ModelWidth, ExactCaseSensitiveNames) {
  struct Case {
    std::string name;
    std::uint64_t width;
  };
  // Just the exact large name gives 3072. Unknown, empty, upper-case or space-led names all get
  // the default of 1536.
  const std::vector<Case> cases{
      {"text-embedding-3-small", 1536},
      {"text-embedding-3-large", 3072},
      {"text-embedding-ada-002", 1536},
      {"text-embedding-2", 1536},
      {"TEXT-EMBEDDING-3-LARGE", 1536},
      {" text-embedding-3-large", 1536},
      {"", 1536},
  };
  for (const Case& c : cases) EXPECT_EQ(model_width(c.name), c.width) << c.name;
}

TEST(EmbedModelName, ExactValueUnlessBlank) {
  CleanEmbedEnv clean;
  // Blank includes tabs. A value that is not blank is kept as it stands, outer spaces included.
  const std::vector<std::pair<Opt, std::string>> cases{
      {std::nullopt, "text-embedding-3-small"},
      {"", "text-embedding-3-small"},
      {"   \t", "text-embedding-3-small"},
      {"text-embedding-3-large", "text-embedding-3-large"},
      {" my-model ", " my-model "},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv model("TOLVAR_EMBED_MODEL", value);
    EXPECT_EQ(configured_embed_model_name(), expected) << value.value_or("<unset>");
  }
  // The process keeps the name of its first call.
  const std::string first = embed_model_name();
  ScopedEnv model("TOLVAR_EMBED_MODEL", "changed-later");
  EXPECT_EQ(embed_model_name(), first);
}

TEST(HiddenSizeOfConfig, OnlyAWellFormedHiddenSize) {
  // A one-element array counts as well, its element being the size, and zero is passed on as it
  // is. Unknown keys are ignored, but a repeated key, a second document, or a negative, quoted or
  // fractional size gives nothing.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
      {R"({"hidden_size":384,"vocab_size":30522,"arch":["Bert"]})", 384},
      {R"([384])", 384},
      {R"( {"hidden_size":0} )", 0},
      {R"({"vocab_size":1})", std::nullopt},
      {R"({"hidden_size":384,"hidden_size":768})", std::nullopt},
      {R"({"hidden_size":384} {})", std::nullopt},
      {R"({"hidden_size":-1})", std::nullopt},
      {R"({"hidden_size":"384"})", std::nullopt},
      {R"({"hidden_size":384.5})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(hidden_size_of_config(text), expected) << text;
}

TEST(EmbeddingsAvailable, EitherKeyCountsWhenNotBlank) {
  CleanEmbedEnv clean;
  EXPECT_FALSE(embeddings_available());
  {
    ScopedEnv key("OPENAI_API_KEY", "sk-general");
    EXPECT_TRUE(embeddings_available());
    // The general key is never handed to the remote embeddings client.
    ScopedEnv allow("TOLVAR_ALLOW_CLOUD_EMBED", "1");
    // The switch is on and a general key is set, yet only OPENAI_EMBED_KEY would count here.
    EXPECT_EQ(cloud_embed_key(), std::nullopt);
  }
  {
    ScopedEnv key("OPENAI_EMBED_KEY", "sk-embed");
    EXPECT_TRUE(embeddings_available());
  }
  ScopedEnv blank_a("OPENAI_EMBED_KEY", " \t ");
  ScopedEnv blank_b("OPENAI_API_KEY", "");
  EXPECT_FALSE(embeddings_available());
}

TEST(CloudEmbedKey, OnlyWithTheSwitchOnAndAKey) {
  CleanEmbedEnv clean;
  struct Case {
    Opt allow;
    Opt key;
    Opt expected;
  };
  // The switch is trimmed and read without regard to case, and 1, true, yes and on turn it on. The
  // key is trimmed too, so one made of spaces counts as missing.
  const std::vector<Case> cases{
      {" YES ", "  sk-1  ", "sk-1"}, {"on", "sk-1", "sk-1"},
      {"True", "sk-1", "sk-1"},      {"1", "sk-1", "sk-1"},
      {"2", "sk-1", std::nullopt},   {"off", "sk-1", std::nullopt},
      {"", "sk-1", std::nullopt},    {std::nullopt, "sk-1", std::nullopt},
      {"yes", "   ", std::nullopt},  {"yes", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv allow("TOLVAR_ALLOW_CLOUD_EMBED", c.allow);
    ScopedEnv key("OPENAI_EMBED_KEY", c.key);
    EXPECT_EQ(cloud_embed_key(), c.expected) << c.allow.value_or("<unset>") << " / " << c.key.value_or("<unset>");
  }
}

TEST(EmbedBaseUrl, AsSetEvenWhenEmptyElseTheDefault) {
  CleanEmbedEnv clean;
  EXPECT_EQ(embed_base_url(), kDefaultEmbedBaseUrl);
  // The client appends a path that begins with a slash, so a slash here would be doubled.
  EXPECT_FALSE(kDefaultEmbedBaseUrl.ends_with('/'));
  EXPECT_TRUE(kDefaultEmbedBaseUrl.starts_with("https://"));
  {
    ScopedEnv base("OPENAI_EMBED_BASE", "");
    // Set but empty is kept, unlike the model name, which falls back to its default when blank.
    EXPECT_EQ(embed_base_url(), "");
  }
  ScopedEnv base("OPENAI_EMBED_BASE", " http://127.0.0.1:9/ ");
  EXPECT_EQ(embed_base_url(), " http://127.0.0.1:9/ ");
}

TEST(TruncateSnippet, CutsByCharactersAfterDroppingLeadingSpace) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // The limit counts characters, not bytes, and includes the ellipsis: "abcdef" at 4 keeps three
  // letters and adds the mark. Leading space is dropped before counting, the ideographic space
  // included, while trailing space counts, so "abc  " fits into 5 but is cut at 4. Five Chinese
  // characters are 15 bytes and still fit into 5.
  const std::vector<Case> cases{
      {"  abc", 3, "abc"},
      {"abcdef", 4, "abc\u2026"},
      {"abcdef", 1, "a\u2026"},
      {"abc  ", 5, "abc  "},
      {"abc  ", 4, "abc\u2026"},
      {"\u3000\n x", 5, "x"},
      {"   ", 2, ""},
      {"\u00e9t\u00e9\u00e9t\u00e9", 3, "\u00e9t\u2026"},
      {"\u6570\u636e\u5e93\u8fc1\u79fb", 5, "\u6570\u636e\u5e93\u8fc1\u79fb"},
      {"\u6570\u636e\u5e93\u8fc1\u79fb", 4, "\u6570\u636e\u5e93\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_snippet(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

}  // namespace
}  // namespace tolvar::knowledge
