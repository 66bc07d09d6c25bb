// The strict reader of the quality gate's JSON report: every declared key
// once, values of the right kind, the positional form, and nothing after the
// record. A text it refuses counts as no report for every caller.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "agent/quality/quality_gate.hpp"
#include "core/json/writer.hpp"

namespace tolvar::agent::quality {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The same check as object(check_fields()) builds, byte for byte. Cases that rebuild the check
// from its fields therefore differ from the accepted record only in the field they change.
const std::string kCheck =
    R"({"name":"A","category":"artifact","description":"d","status":"passed","score":100,"weight":1.5,"details":"fine"})";
// Pasted as raw JSON into both the object form and the positional form of the report, so its two
// keys are read inside either kind of outer record.
const std::string kSummary = R"({"executive_summary":"ok","summary_context":{"slug":"s","spec_version":"v"}})";

// Each value is JSON text, not a C++ value, which is why strings carry their own quotes. The pairs
// stand in the order of the positional form: passed comes first and checks last, as in
// positional_report below. Each call returns a new vector, so a case can alter its copy freely.
Fields report_fields() {
  return {{"passed", "true"},
          {"total_score", "92"},
          {"weighted_score", "91.5"},
          {"scenario", "\"1-N+1\""},
          {"critical_failures", "[]"},
          {"recommendations", "[\"Address `B`: old\"]"},
          {"summary", kSummary},
          {"checks", "[" + kCheck + "]"}};
}

// A change to a value here must also be made in kCheck, in the positional check and in
// expected_report(), because all four describe the one check that the accepting test compares.
Fields check_fields() {
  return {{"name", "\"A\""},         {"category", "\"artifact\""}, {"description", "\"d\""}, {"status", "\"passed\""},
          {"score", "100"},          {"weight", "1.5"},            {"details", "\"fine\""}};
}

// Keys and values are joined without escaping and without looking for repeats. That lets a case
// write an escaped key, a key given twice or a value of the wrong kind straight into the text. An
// empty list gives "{}".
std::string object(const Fields& fields) {
  std::string out = "{";
  // Only the opening brace is present on the first pass, so a length of 1 means no comma is due
  // yet.
  for (const auto& [key, value] : fields) out += (out.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
  return out + "}";
}

// The new value takes the old one's place, so the key order stays as it was. A key that is not in
// the list changes nothing and raises no error: a misspelt key would hand back the valid record.
Fields with(Fields fields, const std::string& key, const std::string& value) {
  for (auto& [k, v] : fields)
    if (k == key) v = value;
  return fields;
}

Fields without(Fields fields, const std::string& key) {
  std::erase_if(fields, [&](const auto& f) { return f.first == key; });
  return fields;
}

// Appends without checking whether the key is already there. This is how the refusing test gets a
// key twice, and how the accepting test gets undeclared keys.
Fields plus(Fields fields, const std::string& key, const std::string& value) {
  fields.emplace_back(key, value);
  return fields;
}

// Depth 3 gives "[[[]]]". Placed in a report the arrays sit one level down, so 126 of them make
// 127 levels with the report object, which is accepted, and 127 make 128, which is refused.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The C++ side of report_fields(). critical_failures is not set here because the text holds "[]",
// and a default report has an empty list too.
QualityReport expected_report() {
  QualityReport report;
  report.passed = true;
  report.total_score = 92;
  // 91.5 and the weight 1.5 have exact binary forms, so comparing whole reports for equality
  // involves no rounding.
  report.weighted_score = 91.5F;
  report.scenario = "1-N+1";
  report.recommendations = {"Address `B`: old"};
  report.summary.executive_summary = "ok";
  report.summary.summary_context = {{"slug", "s"}, {"spec_version", "v"}};
  report.checks = {QualityCheck{"A", "artifact", "d", CheckStatus::Passed, 100, 1.5F, "fine"}};
  return report;
}

// Each status is one stored name and back; any other text (another case,
// another word) is no status, and a report holding one is not read.
TEST(QualityReportReader, CheckStatusRoundTripsThroughItsStoredName) {
  // The stored name is not always the enumerator's own word: NotApplicable is kept as "n/a". A new
  // status needs a row here to have its name checked in both directions.
  const std::vector<std::pair<CheckStatus, std::string_view>> names{{CheckStatus::Passed, "passed"},
                                                                    {CheckStatus::Warning, "warning"},
                                                                    {CheckStatus::Failed, "failed"},
                                                                    {CheckStatus::NotApplicable, "n/a"}};
  for (const auto& [status, name] : names) {
    EXPECT_EQ(check_status_name(status), name);
    EXPECT_EQ(parse_check_status(name), status) << name;
    // Takes the status through a whole report as well, so the writer and the reader must use the
    // same names as the two functions checked above.
    const QualityReport written =
        build_quality_report({QualityCheck{"A", "quality", "d", status, 50, 1.0F, "x"}}, 90, "demo");
    const std::string text = json::write_pretty(written);
    // The blank after the colon belongs to the pretty form, so this search would miss the status
    // in compact JSON.
    EXPECT_NE(text.find("\"status\": \"" + std::string(name) + "\""), std::string::npos) << text;
    const auto read = parse_quality_report(text);
    // ASSERT ends the test here, since the next line reaches into the result and has nothing to
    // read if the text was refused.
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(read->checks.at(0).status, status) << name;
  }
  // No case folding, no trimming and no near spellings: "N/A" and "na" both fail although "n/a" is
  // a name.
  for (std::string_view other : {"Passed", "FAILED", "na", "N/A", "ok", "", " passed"})
    EXPECT_FALSE(parse_check_status(other)) << other;
}

// Compares every field that takes part in the report's equality, including the totals the gate
// worked out itself. The weight 0.1F has no exact binary form, so the writer must put out enough
// digits for the reader to get the same float back.
TEST(QualityReportReader, ReadsTheGatesOwnOutputBack) {
  const QualityReport written = build_quality_report(
      {QualityCheck{"A", "artifact", "d", CheckStatus::Passed, 100, 2.0F, "ok"}, QualityCheck{"B", "quality", "d", CheckStatus::Warning, 75, 0.1F, "x"}},
      90, "demo");
  const auto read = parse_quality_report(json::write_pretty(written));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, written);
}

// Each text must give the very same report as expected_report(). Being accepted is not enough: an
// undeclared key has to be passed over without disturbing the fields around it.
TEST(QualityReportReader, AcceptsTheRecordInEveryAllowedForm) {
  const std::string report = object(report_fields());
  // Held in a variable because the reversed copy needs rbegin and rend of one vector. Two calls of
  // report_fields() would give iterators into two different ones.
  const Fields fields = report_fields();
  // Values without keys, in the order of check_fields(). Their position alone says which field
  // they fill.
  const std::string positional_check = R"(["A","artifact","d","passed",100,1.5,"fine"])";
  // Only the outer record is positional here, while the summary and the check inside are objects.
  // A later case does the reverse, so each record's form is chosen on its own.
  const std::string positional_report =
      R"([true,92,91.5,"1-N+1",[],["Address `B`: old"],)" + kSummary + ",[" + kCheck + "]]";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"object form", report},
      {"keys in another order", object(Fields(fields.rbegin(), fields.rend()))},
      {"blank lines around", "\n\r\n \t" + report + "\n\n"},
      {"escaped key", object(without(plus(report_fields(), "\\u0070assed", "true"), "passed"))},
      {"positional report, checks as objects", positional_report},
      {"positional summary and check inside an object",
       object(with(with(report_fields(), "summary", R"(["ok",{"slug":"s","spec_version":"v"}])"), "checks",
                   "[" + positional_check + "]"))},
      {"undeclared object in the report", object(plus(report_fields(), "extra", R"({"a":[1,{"b":null}]})"))},
      {"undeclared array and null in the report",
       object(plus(plus(report_fields(), "later", "[1,\"x\",[true]]"), "none", "null"))},
      {"undeclared keys in the summary",
       object(with(report_fields(), "summary",
                   R"({"x":null,"executive_summary":"ok","y":[{}],"summary_context":{"slug":"s","spec_version":"v"}})"))},
      {"undeclared keys in a check",
       object(with(report_fields(), "checks", "[" + object(plus(plus(check_fields(), "x", "{}"), "y", "null")) + "]"))},
      {"undeclared value nested to the deepest level allowed",
       object(plus(report_fields(), "deep", nested_arrays(126)))},
  };
  const QualityReport expected = expected_report();
  for (const auto& [name, text] : cases) {
    const auto read = parse_quality_report(text);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(*read, expected) << name;
  }
}

// Each text is the accepted record with one thing wrong, or no record at all. The bare record
// passes in the test above, so a refusal here comes from that one change.
TEST(QualityReportReader, RefusesEveryTextThatIsNotExactlyARecord) {
  std::vector<std::pair<std::string, std::string>> cases;
  // Three cases for each of the eight declared keys. A key added to report_fields() is covered
  // here without further work.
  for (const auto& [key, value] : report_fields()) {
    cases.emplace_back("report without " + key, object(without(report_fields(), key)));
    // The second value equals the first, so the refusal is for the repeated key itself and not for
    // a conflict between values.
    cases.emplace_back("report with " + key + " twice", object(plus(report_fields(), key, value)));
    // A declared key with null is no substitute for a value, although null is fine under an
    // undeclared key.
    cases.emplace_back("report with " + key + " null", object(with(report_fields(), key, "null")));
  }
  // The same for the seven keys of a check, which shows that one bad check makes the whole report
  // unreadable instead of being dropped from the list.
  for (const auto& [key, value] : check_fields()) {
    cases.emplace_back("check without " + key,
                       object(with(report_fields(), "checks", "[" + object(without(check_fields(), key)) + "]")));
    cases.emplace_back("check with " + key + " twice",
                       object(with(report_fields(), "checks", "[" + object(plus(check_fields(), key, value)) + "]")));
  }
  // "92.0" and "1e2" are whole numbers in value but are refused for their spelling, as total_score
  // takes plain integers only. 2147483648 and -2147483649 each lie one step outside the 32-bit
  // range. The cut-off record ends after 40 characters, inside the key weighted_score.
  const std::vector<std::pair<std::string, std::string>> more = {
      {"empty text", ""},
      {"only white space", " \n\t\r\n"},
      {"a number", "92"},
      {"total_score with a fraction", object(with(report_fields(), "total_score", "92.0"))},
      {"total_score with an exponent", object(with(report_fields(), "total_score", "1e2"))},
      {"total_score above 32 bits", object(with(report_fields(), "total_score", "2147483648"))},
      {"total_score below 32 bits", object(with(report_fields(), "total_score", "-2147483649"))},
      {"total_score as a string", object(with(report_fields(), "total_score", "\"92\""))},
      {"check score with a fraction",
       object(with(report_fields(), "checks", "[" + object(with(check_fields(), "score", "5.5")) + "]"))},
      {"weighted_score as a string", object(with(report_fields(), "weighted_score", "\"91.5\""))},
      {"passed as the string true", object(with(report_fields(), "passed", "\"true\""))},
      {"passed as a number", object(with(report_fields(), "passed", "1"))},
      {"a list holding a number", object(with(report_fields(), "critical_failures", "[\"a\",1]"))},
      {"a list given as a string", object(with(report_fields(), "recommendations", "\"a\""))},
      {"summary_context with a number value",
       object(with(report_fields(), "summary", R"({"executive_summary":"ok","summary_context":{"slug":1}})"))},
      {"summary_context as an array",
       object(with(report_fields(), "summary", R"({"executive_summary":"ok","summary_context":[]})"))},
      {"summary key twice with equal values",
       object(with(report_fields(), "summary",
                   R"({"executive_summary":"ok","executive_summary":"ok","summary_context":{}})"))},
      {"a string for the summary", object(with(report_fields(), "summary", "\"ok\""))},
      {"a second JSON value after the record", object(report_fields()) + "\n{}"},
      {"text after the record", object(report_fields()) + " x"},
      {"seven positional values", R"([true,92,91.5,"1-N+1",[],[],)" + kSummary + "]"},
      {"nine positional values", R"([true,92,91.5,"1-N+1",[],[],)" + kSummary + ",[],1]"},
      {"one positional summary value", object(with(report_fields(), "summary", R"(["ok"])"))},
      {"eight positional check values",
       object(with(report_fields(), "checks", R"([["A","artifact","d","passed",100,1.5,"fine","x"]])"))},
      {"undeclared value nested past the limit", object(plus(report_fields(), "deep", nested_arrays(127)))},
      {"a cut-off record", object(report_fields()).substr(0, 40)},
      {"a status the gate never writes",
       object(with(report_fields(), "checks", "[" + object(with(check_fields(), "status", "\"Passed\"")) + "]"))},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  // EXPECT lets the loop go on after a failure, so one run names every text that was wrongly read.
  for (const auto& [name, text] : cases) EXPECT_FALSE(parse_quality_report(text)) << name;
}

// Unbounded means not held to 0 to 100. The 32-bit range still applies, and both of its ends are
// read here while the values one step beyond are refused above.
TEST(QualityReportReader, ScoresAreSignedAndUnbounded) {
  struct Case {
    // The two texts are pasted into the JSON as they stand, and the two integers are what must
    // come out.
    std::string total;
    std::string check_score;
    std::int32_t total_read;
    std::int32_t check_read;
  };
  for (const Case& c : {Case{"-5", "250", -5, 250}, Case{"2147483647", "-2147483648", 2147483647, std::numeric_limits<std::int32_t>::min()},
                        Case{"0", "-3", 0, -3}}) {
    // passed stays true beside a total of -5, and a check scored 250 is marked failed. The reader
    // takes each field as written and does not test whether they agree.
    const auto read = parse_quality_report(object(with(
        with(report_fields(), "total_score", c.total), "checks",
        "[" + object(with(with(check_fields(), "score", c.check_score), "status", "\"failed\"")) + "]")));
    ASSERT_TRUE(read) << c.total;
    EXPECT_EQ(read->total_score, c.total_read);
    // Must be ASSERT: indexing an empty vector on the next lines would be undefined behaviour.
    ASSERT_EQ(read->checks.size(), 1u);
    EXPECT_EQ(read->checks[0].score, c.check_read);
    EXPECT_EQ(read->checks[0].status, CheckStatus::Failed);
  }
}

// "1e2" is accepted here and read as 100, whereas total_score refuses the same text. Integers,
// negative numbers and zero are also fine for a weight.
TEST(QualityReportReader, WeightsTakeAnyNumberAsA32BitFloat) {
  for (const auto& [text, value] : std::vector<std::pair<std::string, float>>{
           {"92", 92.0F}, {"-1", -1.0F}, {"0.1", 0.1F}, {"1e2", 100.0F}, {"0", 0.0F}}) {
    const auto read = parse_quality_report(object(with(
        with(report_fields(), "weighted_score", text), "checks",
        "[" + object(with(check_fields(), "weight", text)) + "]")));
    ASSERT_TRUE(read) << text;
    // An exact comparison with no tolerance, so "0.1" must become the same float as the literal
    // 0.1F.
    EXPECT_EQ(read->weighted_score, value) << text;
    EXPECT_EQ(read->checks[0].weight, value) << text;
  }
}

// The entries of summary_context are free keys, so a repeat is allowed here while a repeated
// declared key refuses the report. "zeta" is given as 1 and then 3, and 3 stays. An empty value
// such as that of "mid" is kept as an entry.
TEST(QualityReportReader, SummaryContextKeepsTheLaterValueAndSortsByKey) {
  const auto read = parse_quality_report(object(with(
      report_fields(), "summary",
      R"({"executive_summary":"ok","summary_context":{"zeta":"1","alpha":"2","zeta":"3","mid":""}})")));
  ASSERT_TRUE(read);
  // Copied out in iteration order, so the comparison below checks the sorting as well as the
  // contents.
  const std::vector<std::pair<std::string, std::string>> entries(read->summary.summary_context.begin(),
                                                                 read->summary.summary_context.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"alpha", "2"}, {"mid", ""}, {"zeta", "3"}}));
}

// Unlike the context entries, lists are not sorted: z, a, m comes back as written, and the check
// named "second" stays ahead of "A".
TEST(QualityReportReader, KeepsListOrderAndEmptyLists) {
  const auto read = parse_quality_report(object(with(
      with(report_fields(), "critical_failures", R"(["z","a","m"])"), "checks",
      "[" + object(with(check_fields(), "name", "\"second\"")) + "," + kCheck + "]")));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->critical_failures, (std::vector<std::string>{"z", "a", "m"}));
  ASSERT_EQ(read->checks.size(), 2u);
  EXPECT_EQ(read->checks[0].name, "second");
  EXPECT_EQ(read->checks[1].name, "A");
  // An empty list of checks is a valid report, while a missing or null one is refused.
  const auto empty = parse_quality_report(object(with(report_fields(), "checks", "[]")));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->checks.empty());
}

}  // namespace
}  // namespace tolvar::agent::quality
