// The strict record readers: one table of documents and what reading them gives.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/json/codec.hpp"
#include "core/records/brain_step.hpp"
#include "core/records/evidence.hpp"
#include "core/records/hook_input.hpp"

namespace tolvar {
namespace {

using records::ArtifactKind;
using records::BrainStep;
using records::DeployStatus;
using records::DeployTarget;
using records::EmbedItem;
using records::KnowledgeEntry;
using records::Provenance;
using records::ScanResult;
using records::ScanStatus;
using records::StaticDir;
using records::ToolInput;

// Reads `text` as T; on failure returns the message without its position.
template <class T>
std::string error_of(const std::string& text) {
  // Only JsonError is caught. An exception of another type leaves this function and fails the test
  // that called it, so it cannot pass for a refusal.
  try {
    // The value read is dropped, since the table is about whether and how the read is refused.
    json::read_document<T>(text);
  } catch (const json::JsonError& e) {
    // message() leaves out the position that what() appends, so the rows need no line and column.
    // ErrorsCarryLineAndColumn checks those.
    return e.message();
  }
  // Equals none of the expected messages, so a document accepted by mistake fails the comparison
  // and shows why in the output.
  return "<read succeeded>";
}

// One row of the table. The record type is hidden inside `read`, which lets rows for ToolInput,
// DeployStatus and the list types share one parameter type.
struct RefusalCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // Runs in the test body, not when the table is built, so a read that goes wrong is charged to
  // its own row.
  std::function<std::string()> read;
  // Compared whole, including the backquotes and the order in which variants are listed.
  std::string message;
};

// Shown by name in test listings rather than as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Holds no state. It exists to tie the table's rows to the one test body below.
class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, GiveTheExactMessage) { EXPECT_EQ(GetParam().read(), GetParam().message); }

using Steps = std::vector<BrainStep>;
using Provenances = std::vector<Provenance>;
using Scans = std::vector<ScanResult>;
using Registry = std::map<std::string, KnowledgeEntry>;
using Embeds = std::vector<EmbedItem>;

// The wording tells the kinds of refusal apart. "invalid type" is a value of the wrong kind,
// "invalid value" an integer of the right kind but out of range, and "invalid length" an array too
// short for its record. An array with too many elements gives "trailing characters", as does text
// after the document. When several fields are missing, one is named: scan_missing_tool_first lacks
// `tool` and `detail` and reports `tool`.
INSTANTIATE_TEST_SUITE_P(
    RecordReaders, Refusals,
    ::testing::Values(
        RefusalCase{"edits_null", [] { return error_of<ToolInput>(R"({"edits": null})"); },
                    "invalid type: null, expected a sequence"},
        RefusalCase{"duplicate_command",
                    [] { return error_of<ToolInput>(R"({"command": "ls", "command": "rm"})"); },
                    "duplicate field `command`"},
        RefusalCase{"content_integer", [] { return error_of<ToolInput>(R"({"content": 5})"); },
                    "invalid type: integer `5`, expected a string"},
        RefusalCase{"tool_input_string", [] { return error_of<ToolInput>(R"("a \"b\"\n")"); },
                    R"(invalid type: string "a \"b\"\n", expected struct ToolInput)"},
        RefusalCase{"tool_input_array_too_long",
                    [] { return error_of<ToolInput>(R"(["a","b","c",[],"e","f","g","h","i","j"])"); },
                    "trailing characters"},
        RefusalCase{"title_null", [] { return error_of<Steps>(R"([{"id": "s1", "title": null}])"); },
                    "invalid type: null, expected a string"},
        RefusalCase{"acceptance_list", [] { return error_of<Steps>(R"([{"acceptance": ["a", "b"]}])"); },
                    "invalid type: sequence, expected a string"},
        RefusalCase{"depends_on_string", [] { return error_of<Steps>(R"([{"depends_on": "s0"}])"); },
                    R"(invalid type: string "s0", expected a sequence)"},
        RefusalCase{"steps_of_strings", [] { return error_of<Steps>(R"(["s1"])"); },
                    R"(invalid type: string "s1", expected struct BrainStep)"},
        RefusalCase{"bool_and_float_descriptions",
                    [] { return error_of<Steps>(R"([{"id": true}])") + "|" + error_of<Steps>(R"([{"id": 1.5}])"); },
                    "invalid type: boolean `true`, expected a string|invalid type: floating point `1.5`, expected "
                    "a string"},
        RefusalCase{"map_description", [] { return error_of<Steps>(R"([{"kind": {}}])"); },
                    "invalid type: map, expected a string"},
        RefusalCase{"artifact_unknown", [] { return error_of<Provenances>(R"([{"artifact": "docs"}])"); },
                    "unknown variant `docs`, expected one of `requirement`, `prd`, `architecture`, `uiux`, "
                    "`api-contract`, `data-model`, `design-tokens`, `acceptance`, `code`, `qa-floor`, "
                    "`security-floor`"},
        RefusalCase{"scan_missing_detail",
                    [] {
                      // The other four keys are present and valid, so the absent `detail` is the
                      // one thing left to refuse. An empty string would do, as the rows below show
                      // by giving one.
                      return error_of<Scans>(
                          R"([{"tool": "npm", "category": "deps", "status": "clean", "findings": 0}])");
                    },
                    "missing field `detail`"},
        RefusalCase{"scan_missing_tool_first", [] { return error_of<Scans>(R"([{"category": "c", "status": "clean", "findings": 1}])"); },
                    "missing field `tool`"},
        RefusalCase{"scan_findings_fraction",
                    [] {
                      // 3.0 is a whole number but is written as a floating point, and the written
                      // form decides. The message repeats it as `3.0`, not `3`.
                      return error_of<Scans>(
                          R"([{"tool": "t", "category": "c", "status": "clean", "findings": 3.0, "detail": ""}])");
                    },
                    "invalid type: floating point `3.0`, expected u32"},
        RefusalCase{"scan_findings_quoted",
                    [] {
                      // Digits in quotes stay a string and are not converted to a number.
                      return error_of<Scans>(
                          R"([{"tool": "t", "category": "c", "status": "clean", "findings": "3", "detail": ""}])");
                    },
                    R"(invalid type: string "3", expected u32)"},
        RefusalCase{"scan_findings_too_big",
                    [] {
                      // 4294967296 is 2^32, one more than a u32 holds. It must be refused rather
                      // than wrap round to 0. EvidenceRecords reads the neighbour 4294967295
                      // successfully.
                      return error_of<Scans>(
                          R"([{"tool": "t", "category": "c", "status": "clean", "findings": 4294967296, "detail": ""}])");
                    },
                    "invalid value: integer `4294967296`, expected u32"},
        RefusalCase{"scan_status_unknown",
                    [] {
                      // The status is a string, as it should be, but names no variant, so the
                      // message lists the accepted spellings instead of reporting a type.
                      return error_of<Scans>(
                          R"([{"tool": "t", "category": "c", "status": "passed", "findings": 0, "detail": ""}])");
                    },
                    "unknown variant `passed`, expected one of `clean`, `findings`, `skipped`, `error`"},
        RefusalCase{"scans_null", [] { return error_of<Scans>("null"); }, "invalid type: null, expected a sequence"},
        RefusalCase{"registry_null", [] { return error_of<Registry>("null"); }, "invalid type: null, expected a map"},
        RefusalCase{"registry_negative",
                    [] { return error_of<Registry>(R"({"a": {"name": "a", "source": "s", "file_count": -1}})"); },
                    "invalid value: integer `-1`, expected u64"},
        RefusalCase{"registry_short_array", [] { return error_of<Registry>(R"({"a": ["a", "s"]})"); },
                    "invalid length 2, expected struct KnowledgeEntry with 3 elements"},
        RefusalCase{"embed_short_array", [] { return error_of<Embeds>(R"([[[0.5]]])"); },
                    "invalid length 1, expected struct EmbedItem with 2 elements"},
        RefusalCase{"embed_index_float", [] { return error_of<Embeds>(R"([{"embedding": [], "index": 2.0}])"); },
                    "invalid type: floating point `2.0`, expected u64"},
        RefusalCase{"embed_missing_both", [] { return error_of<Embeds>(R"([{}])"); }, "missing field `embedding`"},
        RefusalCase{"status_deployed_with_reason",
                    [] { return error_of<DeployStatus>(R"({"kind": "deployed", "reason": "why"})"); },
                    R"(invalid type: string "why", expected unit variant DeployStatus::Deployed)"},
        RefusalCase{"status_reason_first_deployed",
                    [] { return error_of<DeployStatus>(R"({"reason": "why", "kind": "deployed"})"); },
                    R"(invalid type: string "why", expected unit variant DeployStatus::Deployed)"},
        RefusalCase{"status_not_deployed_no_reason",
                    [] { return error_of<DeployStatus>(R"({"kind": "not_deployed"})"); }, "missing field `reason`"},
        RefusalCase{"status_only_reason", [] { return error_of<DeployStatus>(R"({"reason": "x"})"); },
                    "missing field `kind`"},
        RefusalCase{"status_kind_null", [] { return error_of<DeployStatus>(R"({"kind": null})"); }, "expected value"},
        RefusalCase{"status_kind_number", [] { return error_of<DeployStatus>(R"({"kind": 3})"); }, "expected value"},
        RefusalCase{"status_kind_unknown", [] { return error_of<DeployStatus>(R"({"kind": "shipped"})"); },
                    "unknown variant `shipped`, expected `deployed` or `not_deployed`"},
        RefusalCase{"status_duplicate_kind",
                    [] { return error_of<DeployStatus>(R"({"kind": "deployed", "kind": "deployed"})"); },
                    "duplicate field `kind`"},
        RefusalCase{"status_reason_null_not_deployed",
                    [] { return error_of<DeployStatus>(R"({"kind": "not_deployed", "reason": null})"); },
                    "invalid type: null, expected a string"},
        RefusalCase{"status_one_element", [] { return error_of<DeployStatus>(R"(["deployed"])"); },
                    "invalid length 1, expected adjacently tagged enum DeployStatus"},
        RefusalCase{"target_bare_statichost", [] { return error_of<DeployTarget>(R"("statichost")"); },
                    "invalid type: unit variant, expected newtype variant"},
        RefusalCase{"target_lowercase_dir", [] { return error_of<DeployTarget>(R"({"statichost": "dist"})"); },
                    "unknown variant `dist`, expected one of `Dist`, `Out`, `Build`, `Public`"},
        RefusalCase{"trailing_text", [] { return error_of<ToolInput>("{} x"); }, "trailing characters"},
        RefusalCase{"unknown_key_malformed", [] { return error_of<ToolInput>(R"({"other": [1, }])"); },
                    "expected value"},
        RefusalCase{"depth_128", [] { return error_of<ToolInput>(R"({"x": )" + std::string(127, '[') + std::string(127, ']') + "}"); },
                    "recursion limit exceeded"}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the nesting limit. The depth_128 row has one array more, 1 + 127 = 128
// levels, and is refused with "recursion limit exceeded".
TEST(RecordReaders, DepthOf127IsAccepted) {
  // The record's own object is level 1; 126 arrays inside it make 127.
  const std::string text = R"({"x": )" + std::string(126, '[') + std::string(126, ']') + "}";
  // The nesting sits under a key that sets none of the checked fields, so values that are passed
  // over count towards the depth as well.
  EXPECT_NO_THROW(json::read_document<ToolInput>(text));
}

TEST(RecordReaders, ToolInputFieldsAndForms) {
  // No field of this record is required. A missing text field is unset, while missing `edits`
  // gives an empty list.
  const auto empty = json::read_document<ToolInput>("{}");
  EXPECT_FALSE(empty.file_path || empty.content || empty.command || empty.cmd || empty.script);
  EXPECT_TRUE(empty.edits.empty());

  // For an optional text field null means the same as leaving the key out. `edits` is not optional
  // in this way: the edits_null row is refused.
  const auto with_null = json::read_document<ToolInput>(R"({"file_path": "a.ts", "content": null})");
  EXPECT_EQ(with_null.file_path, "a.ts");
  EXPECT_FALSE(with_null.content.has_value());

  // An empty string is a value and must stay distinct from an unset field, or writing an empty
  // file would look like writing nothing.
  const auto with_empty = json::read_document<ToolInput>(R"({"content": ""})");
  ASSERT_TRUE(with_empty.content.has_value());
  EXPECT_EQ(*with_empty.content, "");

  // The empty object still counts as an element, with its fields unset, so positions in `edits`
  // match those in the document.
  const auto hunks = json::read_document<ToolInput>(
      R"({"edits": [{"old_string": "a", "new_string": "b", "replace_all": true}, {}]})");
  // Must stop the test on a wrong size, because the next lines index both elements.
  ASSERT_EQ(hunks.edits.size(), 2u);
  EXPECT_EQ(hunks.edits[0].new_string, "b");
  EXPECT_FALSE(hunks.edits[1].new_string.has_value());

  // Keys match by exact case. "Command" neither overwrites `command` nor counts as a repeat of it,
  // whereas the same key twice is refused in the duplicate_command row.
  const auto cased = json::read_document<ToolInput>(R"({"command": "ls", "Command": "rm -rf /"})");
  EXPECT_EQ(cased.command, "ls");

  // A record may also be written as an array, with its fields filled by position. Here two
  // elements set the first two fields and the rest stay unset. KnowledgeEntry and EmbedItem refuse
  // a short array instead.
  const auto array_form = json::read_document<ToolInput>(R"(["src/a.ts", "body"])");
  EXPECT_EQ(array_form.file_path, "src/a.ts");
  EXPECT_EQ(array_form.content, "body");
  EXPECT_FALSE(array_form.new_string.has_value());
}

TEST(RecordReaders, BrainStepDefaultsAndEvidence) {
  // The first step has nothing but an id, to show the defaults. The second mixes a string, an
  // object and a number in one `evidence` list.
  const auto steps = json::read_document<Steps>(
      R"([{"id": "s1"}, {"id": "s2", "status": "done", "priority": 1, "evidence": ["x", {"k": 1}, 3]}])");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].id, "s1");
  // Missing text fields here become empty strings, not unset optionals as in ToolInput. An
  // explicit null is still refused, as the title_null row shows.
  EXPECT_TRUE(steps[0].title.empty() && steps[0].seat.empty() && steps[0].acceptance.empty());
  EXPECT_TRUE(steps[0].depends_on.empty() && steps[0].evidence.empty());
  // The elements are kept as untyped JSON values, so each retains its own kind and nested keys
  // stay reachable.
  ASSERT_EQ(steps[1].evidence.size(), 3u);
  EXPECT_TRUE(steps[1].evidence[0].is_string());
  EXPECT_EQ(steps[1].evidence[1]["k"], 1);
  EXPECT_EQ(steps[1].evidence[2], 3);
}

TEST(RecordReaders, EvidenceRecords) {
  // A missing artifact and a null one both read as unset. A string must match a variant's spelling
  // exactly, hyphen included, or it is refused as in artifact_unknown.
  const auto prov = json::read_document<Provenances>(R"([{}, {"artifact": null}, {"artifact": "api-contract"}])");
  EXPECT_FALSE(prov[0].artifact.has_value());
  EXPECT_FALSE(prov[1].artifact.has_value());
  EXPECT_EQ(prov[2].artifact, ArtifactKind::ApiContract);

  // A deployed status accepts a null reason but refuses a string, as status_deployed_with_reason
  // shows.
  const auto deployed = json::read_document<DeployStatus>(R"({"kind": "deployed", "reason": null})");
  EXPECT_EQ(deployed.kind, DeployStatus::Kind::Deployed);
  // The reason comes before the kind that decides whether it is allowed, so the result must not
  // depend on the order of the keys.
  const auto later_kind = json::read_document<DeployStatus>(R"({"reason": "no token", "kind": "not_deployed"})");
  EXPECT_EQ(later_kind.kind, DeployStatus::Kind::NotDeployed);
  EXPECT_EQ(later_kind.reason, "no token");
  // The array form is the kind, then the reason. With the kind alone it is refused for its length.
  const auto pair = json::read_document<DeployStatus>(R"(["not_deployed", "offline"])");
  EXPECT_EQ(pair.reason, "offline");

  // A target that carries no data may be a bare string or an object whose value is null.
  // `statichost` carries a folder, so its bare form is refused.
  EXPECT_EQ(json::read_document<DeployTarget>(R"("docker")").platform, DeployTarget::Platform::Docker);
  EXPECT_EQ(json::read_document<DeployTarget>(R"({"vercel": null})").platform, DeployTarget::Platform::Vercel);
  // The folder is matched by case too: "Out" is accepted, while "dist" in lower case is refused in
  // target_lowercase_dir.
  const auto host = json::read_document<DeployTarget>(R"({"statichost": "Out"})");
  EXPECT_EQ(host.platform, DeployTarget::Platform::StaticHost);
  EXPECT_EQ(host.static_dir, StaticDir::Out);

  // The status is given as an object with a null value, which reads the same as the string
  // "skipped". The count is the largest a u32 holds.
  const auto scans = json::read_document<Scans>(
      R"([{"tool": "t", "category": "c", "status": {"skipped": null}, "findings": 4294967295, "detail": "d"}])");
  EXPECT_EQ(scans[0].status, ScanStatus::Skipped);
  EXPECT_EQ(scans[0].findings, 4294967295u);

  // Keys of a map may repeat, unlike fields of a record, and the last value replaces the earlier
  // one whole. The first entry is in object form and the second in array form, so `file_count`
  // ends as 7.
  const auto registry = json::read_document<Registry>(
      R"({"k": {"name": "a", "source": "s", "file_count": 1}, "k": ["b", "s2", 7]})");
  ASSERT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.at("k").name, "b");
  EXPECT_EQ(registry.at("k").file_count, 7u);

  // Whole numbers are accepted as floats, though a float is refused for `index`. The values chosen
  // are exact in binary, so comparing with == is sound.
  const auto embeds = json::read_document<Embeds>(R"([{"embedding": [0, 1, -2.5], "index": 3}])");
  EXPECT_EQ(embeds[0].embedding, (std::vector<float>{0.0f, 1.0f, -2.5f}));
  EXPECT_EQ(embeds[0].index, 3u);
}

TEST(RecordReaders, ErrorsCarryLineAndColumn) {
  try {
    json::read_document<ToolInput>("{\n  \"content\": 5\n}");
    FAIL() << "read succeeded";
  } catch (const json::JsonError& e) {
    EXPECT_EQ(e.line(), 2u);
    EXPECT_EQ(e.column(), 14u);
    // what() is the message followed by the position, the form a user would see.
    EXPECT_STREQ(e.what(), "invalid type: integer `5`, expected a string at line 2 column 14");
  }
}

TEST(RecordReaders, SyntaxErrorsAreReported) {
  // In order: an unclosed string, a missing colon, a comma before the closing brace, an empty
  // document, an unknown escape, a missing comma, a cut-off literal and a leading zero.
  const std::vector<std::string> broken = {R"({"content": "abc)", R"({"content" "x"})", R"({"content": "x",})",
                                           "", R"({"content": "\q"})", "[1 2]", R"({"a": tru})", "01"};
  // Checks the exception's type alone, so the wording of these errors may change without touching
  // this test.
  for (const auto& text : broken) EXPECT_THROW(json::read_document<ToolInput>(text), json::JsonError) << text;
}

TEST(RecordReaders, StringEscapesDecode) {
  const auto input = json::read_document<ToolInput>(R"({"content": "a\u00e9\ud83d\ude00\n\"\/"})");
  EXPECT_EQ(input.content, "a\xC3\xA9\xF0\x9F\x98\x80\n\"/");
  // The second half of a surrogate pair on its own stands for no character.
  EXPECT_THROW(json::read_document<ToolInput>(R"({"content": "\udc00"})"), json::JsonError);
  // Not a raw literal, so the compiler puts the byte FF itself into the document. That byte never
  // occurs in valid UTF-8.
  EXPECT_THROW(json::read_document<ToolInput>("{\"content\": \"\xff\"}"), json::JsonError);
}

// An untyped object keeps its keys in file order; a repeated key keeps its
// first place and takes its last value. Wide objects too: looking each key up
// among all before it made a 200,000-key object take minutes.
TEST(UntypedValues, ObjectsKeepKeyOrderAndTheLastValueOfARepeatedKey) {
  // A width below 3 would break the last check: at width 2 the last key is k1, whose value has
  // become -1 by then.
  for (const int width : {3, 33, 34, 200000}) {
    std::string text = "{";
    for (int i = 0; i < width; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The repeats come in the order k1, k0, so moving a repeated key to the end would show in the
    // checks of order. The value of k0 repeats a key itself, which covers nested objects.
    text += R"("k1":-1,"k0":{"a":1,"a":2}})";
    const auto value = json::read_document<json::Value>(text);
    // The text has width + 2 members, and the two repeats must not add to the size.
    ASSERT_EQ(value.size(), static_cast<std::size_t>(width)) << width;
    // Refers into `value` without copying it, which matters at 200,000 members. Iterating it gives
    // the stored order, which lookups by key would not reveal.
    const auto& members = value.get_ref<const json::Value::object_t&>();
    EXPECT_EQ(members.front().first, "k0") << width;
    EXPECT_EQ(std::next(members.begin())->first, "k1") << width;
    EXPECT_EQ(members.back().first, "k" + std::to_string(width - 1)) << width;
    EXPECT_EQ(value.at("k1"), -1) << width;
    EXPECT_EQ(value.at("k0"), json::Value::parse(R"({"a":2})")) << width;
    EXPECT_EQ(value.at("k" + std::to_string(width - 1)), width - 1) << width;
  }
}

}  // namespace
}  // namespace tolvar
