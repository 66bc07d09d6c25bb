/*
 * Checks the strict reading of JSON text into role, intake, docs, acceptance and design verdict
 * records. The tests pass raw text to a deserialize function and look at the optional it returns,
 * which holds a record or, if any part is unacceptable, nothing. Missing keys leave defaults and
 * unknown keys are skipped, but a wrong type or a repeated key voids the whole text. Design
 * verdicts and provenance entries may also be written as arrays, read by position. The tests share
 * no state, so their order does not matter.
 */
#include "agent/team/verdicts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvar::agent::team {
namespace {

using records::ArtifactKind;

// Unknown keys are skipped together with whatever is nested in them, and "fix" fills the
// remediation field. Key order is mixed on purpose, because nothing may depend on it.
TEST(VerdictsTest, RoleVerdictReadsEveryFieldInAnyOrder) {
  const auto verdict = deserialize_role_verdict(R"( {
      "evidence": ["src/app.ts:12 no input check"],
      "provenance": [{"seat": "qa-engineer", "artifact": "api-contract", "note": "route missing"},
                     {"artifact": null},
                     ["security-engineer", "code"]],
      "accepts": false, "role": "qa-engineer",
      "blocking": ["no tests", " "], "fix": ["add tests"], "advisory": ["naming"],
      "Accepts": true, "extra": {"deep": [1, {"x": null}]}
    }
  )");
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->role, "qa-engineer");
  EXPECT_FALSE(verdict->accepts);  // "Accepts" is another key
  // The blank item survives: the reader neither trims nor filters, so code that shows these lists
  // has to do so itself.
  EXPECT_EQ(verdict->blocking, (std::vector<std::string>{"no tests", " "}));
  EXPECT_EQ(verdict->remediation, (std::vector<std::string>{"add tests"}));
  EXPECT_EQ(verdict->advisory, (std::vector<std::string>{"naming"}));
  EXPECT_EQ(verdict->evidence, (std::vector<std::string>{"src/app.ts:12 no input check"}));
  ASSERT_EQ(verdict->provenance.size(), 3u);
  EXPECT_EQ(verdict->provenance[0].seat, "qa-engineer");
  EXPECT_EQ(verdict->provenance[0].artifact, ArtifactKind::ApiContract);
  EXPECT_EQ(verdict->provenance[0].note, "route missing");
  // The second entry has no seat and a null artifact. Null is accepted here and means no artifact,
  // although it is refused for role, accepts and the lists.
  EXPECT_EQ(verdict->provenance[1].seat, "");
  EXPECT_FALSE(verdict->provenance[1].artifact);
  // The third entry is an array read as seat, artifact, note. It stops after two values, so the
  // note stays empty.
  EXPECT_EQ(verdict->provenance[2].seat, "security-engineer");
  EXPECT_EQ(verdict->provenance[2].artifact, ArtifactKind::Code);
  EXPECT_EQ(verdict->provenance[2].note, "");
}

// A reply that leaves out accepts is readable but does not count as acceptance, since the flag
// defaults to false. Callers therefore cannot tell a missing flag from an explicit false.
TEST(VerdictsTest, EmptyObjectGivesDefaultsOfEveryRecord) {
  const auto role = deserialize_role_verdict("{}");
  ASSERT_TRUE(role);
  EXPECT_FALSE(role->accepts);
  EXPECT_TRUE(role->role.empty() && role->blocking.empty() && role->remediation.empty() && role->provenance.empty());
  EXPECT_EQ(deserialize_intake_plan("{}"), IntakePlan{});
  EXPECT_EQ(deserialize_docs_verdict("{}"), DocsVerdict{});
  EXPECT_EQ(deserialize_acceptance_verdict("{}"), AcceptanceVerdict{});
  EXPECT_EQ(deserialize_design_verdict("{}"), DesignVerdict{});
}

// Two blocking items with one fix are valid, and the shorter list is not padded. Code that pairs
// the lists by index has to check the length: here the second item has no fix.
TEST(VerdictsTest, RemediationFromFixAliasKeepsPositions) {
  const auto verdict = deserialize_role_verdict(R"({"accepts": false, "blocking": ["a", "b"], "fix": ["fix a"]})");
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->blocking.size(), 2u);
  EXPECT_EQ(verdict->remediation, (std::vector<std::string>{"fix a"}));
}

// The name becomes part of the test name, so it must be unique and may hold only letters, digits
// and underscores.
struct Unreadable {
  const char* name;
  const char* text;
};

class RoleVerdictUnreadable : public ::testing::TestWithParam<Unreadable> {};

TEST_P(RoleVerdictUnreadable, GivesNoVerdict) { EXPECT_FALSE(deserialize_role_verdict(GetParam().text)); }

// "fix" and "remediation" are two names for one field, so giving both is a repeated key in either
// order. Values are not converted: 1 and "true" are no flags. One bad list item or artifact name
// voids the whole verdict, not just that entry. The text must be exactly one object, as this
// reader does not search for JSON inside prose.
INSTANTIATE_TEST_SUITE_P(
    VerdictsTest, RoleVerdictUnreadable,
    ::testing::Values(
        Unreadable{"fix_and_remediation", R"({"fix": ["a"], "remediation": ["b"]})"},
        Unreadable{"remediation_and_fix", R"({"remediation": ["b"], "fix": ["a"]})"},
        Unreadable{"fix_twice", R"({"fix": [], "fix": []})"},
        Unreadable{"duplicate_accepts", R"({"accepts": true, "accepts": true})"},
        Unreadable{"quoted_true", R"({"accepts": "true"})"},
        Unreadable{"number_flag", R"({"accepts": 1})"},
        Unreadable{"null_flag", R"({"accepts": null})"},
        Unreadable{"number_role", R"({"role": 7})"},
        Unreadable{"null_role", R"({"role": null})"},
        Unreadable{"string_for_list", R"({"blocking": "no tests"})"},
        Unreadable{"null_list", R"({"blocking": null})"},
        Unreadable{"number_in_list", R"({"advisory": ["ok", 3]})"},
        Unreadable{"unknown_artifact", R"({"provenance": [{"artifact": "frontend"}]})"},
        Unreadable{"artifact_wrong_case", R"({"provenance": [{"artifact": "PRD"}]})"},
        Unreadable{"provenance_four_values", R"({"provenance": [["s", "prd", "n", "x"]]})"},
        Unreadable{"provenance_not_list", R"({"provenance": {"seat": "x"}})"},
        Unreadable{"array_top_level", R"([true, []])"},
        Unreadable{"prose_after", R"({"accepts": true} thanks)"},
        Unreadable{"second_object", R"({"accepts": true}{"accepts": false})"},
        Unreadable{"prose_before", R"(Verdict: {"accepts": true})"},
        Unreadable{"unclosed", R"({"accepts": true)"},
        Unreadable{"empty_text", ""},
        Unreadable{"trailing_comma", R"({"accepts": true,})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VerdictsTest, OnlyJsonWhiteSpaceMayStandAroundTheObject) {
  EXPECT_TRUE(deserialize_docs_verdict(" \t\r\n{\"ready\": true}\r\n\t "));
  // Form feed and vertical tab count as space for isspace but not in JSON, so trimming with
  // isspace before parsing would wrongly accept these texts.
  EXPECT_FALSE(deserialize_docs_verdict("\f{\"ready\": true}"));
  EXPECT_FALSE(deserialize_docs_verdict("{\"ready\": true}\v"));
  EXPECT_FALSE(deserialize_docs_verdict("\xC2\xA0{\"ready\": true}"));  // no-break space
}

TEST(VerdictsTest, DocsVerdictIsStrictAboutWhatIsPresent) {
  const auto ready = deserialize_docs_verdict(R"({"biggest_risk": "auth", "missing": ["NFRs"], "ready": true})");
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, (DocsVerdict{"auth", {"NFRs"}, true}));
  EXPECT_FALSE(deserialize_docs_verdict(R"({"ready": "true"})"));
  EXPECT_FALSE(deserialize_docs_verdict(R"({"ready": true, "ready": true})"));
  // Keys are matched by exact case. "Ready" is just an unknown key and is skipped, so the text is
  // readable and ready keeps its default of false.
  const auto capital = deserialize_docs_verdict(R"({"Ready": true})");
  ASSERT_TRUE(capital);
  EXPECT_FALSE(capital->ready);
  // The array form is not open to every record: a docs verdict has to be an object.
  EXPECT_FALSE(deserialize_docs_verdict(R"([["x"], true])"));
}

// Complexity is kept as free text, so code that acts on it must cope with words it does not know.
// The empty feature name is also kept.
TEST(VerdictsTest, IntakePlanKeepsAnyComplexityWordAndSkipsUnknownKeys) {
  const auto plan = deserialize_intake_plan(
      R"({"product_type": "shop", "complexity": "enormous", "core_features": ["cart", ""],
          "key_risks": [], "budget": {"usd": [1, 2]}})");
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, (IntakePlan{"shop", "enormous", {"cart", ""}, {}}));
  EXPECT_FALSE(deserialize_intake_plan(R"({"core_features": "cart"})"));
  EXPECT_FALSE(deserialize_intake_plan(R"({"product_type": "a", "product_type": "b"})"));
}

// Notes is a single string, so even a list holding one string is refused. The flag has to be a
// real JSON boolean here too.
TEST(VerdictsTest, AcceptanceVerdictTypes) {
  const auto verdict =
      deserialize_acceptance_verdict(R"({"unmet": ["login"], "commercial_ready": false, "notes": "n"})");
  ASSERT_TRUE(verdict);
  EXPECT_EQ(*verdict, (AcceptanceVerdict{{"login"}, false, "n"}));
  EXPECT_FALSE(deserialize_acceptance_verdict(R"({"notes": ["n"]})"));
  EXPECT_FALSE(deserialize_acceptance_verdict(R"({"commercial_ready": "false"})"));
}

TEST(VerdictsTest, DesignVerdictAsObjectOrArray) {
  EXPECT_EQ(deserialize_design_verdict(R"({"issues": ["flat hero"], "commercial_grade": true})"),
            (DesignVerdict{{"flat hero"}, true}));
  EXPECT_EQ(deserialize_design_verdict(R"( [["flat hero", "tiny font"], true] )"),
            (DesignVerdict{{"flat hero", "tiny font"}, true}));
  // An array that ends early takes the empty values.
  EXPECT_EQ(deserialize_design_verdict(R"([["x"]])"), (DesignVerdict{{"x"}, false}));
  // An empty array is readable and equals a default verdict, so it is not the same as a failed
  // read.
  EXPECT_EQ(deserialize_design_verdict("[]"), DesignVerdict{});
  // Too few values are filled with defaults, but a third value or the two in swapped order is
  // refused. Positions are fixed and are not guessed from the types.
  EXPECT_FALSE(deserialize_design_verdict(R"([["x"], true, "extra"])"));
  EXPECT_FALSE(deserialize_design_verdict(R"([true, ["x"]])"));
  EXPECT_FALSE(deserialize_design_verdict(R"({"issues": [], "issues": []})"));
  EXPECT_FALSE(deserialize_design_verdict(R"("issues")"));
}

// The brackets balance and stand under an unknown key, so depth is the only reason to refuse the
// text. The limit thus covers skipped values as well. The test shows that 200 nested arrays are
// too many, not where the limit lies.
TEST(VerdictsTest, NestingBeyondTheReaderLimitIsUnreadable) {
  std::string deep = "{\"extra\": ";
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  deep += "}";
  EXPECT_FALSE(deserialize_role_verdict(deep));
  EXPECT_FALSE(deserialize_docs_verdict(deep));
}

}  // namespace
}  // namespace tolvar::agent::team
