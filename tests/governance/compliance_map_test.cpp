/*
 * Runs the compliance mapping against real files in a temporary directory and checks both the
 * returned document and the JSON written under output. Tests that call build_compliance_map pass
 * records directly, so there the directory matters only for content hashes. Tests that call
 * write_compliance_map first put audit logs or a quality gate file in place, because that function
 * finds its evidence from the root path. The last test writes its own audit log with damaged lines
 * and uses a separate temporary directory instead of the shared fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/json/writer.hpp"
#include "governance/compliance_map.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::governance {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

// Gives each test an empty project root, which is removed again afterwards. A test has to put its
// evidence in place before it calls the code under test.
class Compliance : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps tests within one run apart,
    // so none of them sees another's evidence.
    root_ = fs::temp_directory_path() / ("tolvar-compliance-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run may have left if it ended before TearDown. A stale gate file or
    // log would count as evidence and break the tests that expect none.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates missing parent directories and replaces a file that already exists, which lets one
  // test try several gate texts in turn. Binary mode stops newline translation, so the hashes
  // expected below hold on every platform.
  void put(const std::string& rel, std::string_view text) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  // Only the clause and the decision vary between rows, since the tests count by those two. An
  // empty clause stands for a call that names no clause.
  static ToolCallRecord row(std::string clause, std::string decision) {
    ToolCallRecord r;
    r.ts = 1;
    r.tool = "Write";
    r.clause = std::move(clause);
    r.decision = std::move(decision);
    return r;
  }

  // Builds one row with the given number of distinct URLs: api(2) holds /api/0 and /api/1, while
  // api(0) is a row without URLs.
  static ApiCallRecord api(std::size_t urls) {
    ApiCallRecord r;
    r.tool = "Write";
    r.file = "a.tsx";
    for (std::size_t i = 0; i < urls; ++i) r.urls.push_back("/api/" + std::to_string(i));
    return r;
  }

  fs::path root_;
};

TEST_F(Compliance, NoEvidenceMeansNoMappingAndNoDirectory) {
  EXPECT_FALSE(write_compliance_map(root_, "shop").has_value());
  EXPECT_FALSE(fs::exists(root_ / "output"));
  // A log that exists but holds only a blank line counts as no evidence, just like a missing log.
  // The output directory must still not appear.
  put(".tolvar/audit/tool-calls.jsonl", "\n");
  EXPECT_FALSE(write_compliance_map(root_, "shop").has_value());
  EXPECT_FALSE(fs::exists(root_ / "output"));
}

TEST_F(Compliance, QualityGateOnlyIsWrittenByteForByte) {
  // The hash in the expected text is taken over exactly these bytes, so changing even a space here
  // means changing the hash too. The .md file is never created: it is still listed as evidence but
  // gets no content hash.
  put("output/shop-quality-gate.json", "{\"passed\": true}");
  const auto result = write_compliance_map(root_, "shop");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->path, root_ / "output" / "shop-compliance-mapping.json");
  // The timestamp is copied from the result because it differs between runs. All else is fixed,
  // including key order, two-space indentation and the missing newline at the end. There is no
  // total_damaged_audit_rows key when no audit row was damaged.
  const std::string expected =
      "{\n"
      "  \"spec_version\": \"TOLVAR_HOST_SPEC_V1\",\n"
      "  \"slug\": \"shop\",\n"
      "  \"generated_at\": \"" + result->map.generated_at + "\",\n"
      "  \"declared_by\": \"tolvar@1.0.40\",\n"
      "  \"quality_gate_passed\": true,\n"
      "  \"clauses\": [\n"
      "    {\n"
      "      \"id\": \"QK-EVID-003\",\n"
      "      \"fired_count\": 1,\n"
      "      \"decisions\": {\n"
      "        \"passed\": 1\n"
      "      },\n"
      "      \"soc2_cc\": [\n"
      "        \"CC4.1\"\n"
      "      ],\n"
      "      \"iso27001_annex_a\": [\n"
      "        \"A.5.36\"\n"
      "      ],\n"
      "      \"eu_ai_act_article\": [\n"
      "        \"Article 17\"\n"
      "      ],\n"
      "      \"evidence\": [\n"
      "        \"output/shop-quality-gate.json\",\n"
      "        \"output/shop-quality-gate.md\"\n"
      "      ],\n"
      "      \"content_hashes\": [\n"
      "        \"output/shop-quality-gate.json:748eda8085f7e3c82149775d9542083427f0f8a955173c4a0ed18c85c69c5c09\"\n"
      "      ]\n"
      "    }\n"
      "  ],\n"
      "  \"summary\": {\n"
      "    \"total_clauses_fired\": 1,\n"
      "    \"total_tool_calls\": 0,\n"
      "    \"total_api_audit_rows\": 0,\n"
      "    \"frameworks\": [\n"
      "      \"SOC 2 (2017 TSC)\",\n"
      "      \"ISO/IEC 27001:2022\",\n"
      "      \"EU AI Act\"\n"
      "    ]\n"
      "  }\n"
      "}";
  EXPECT_EQ(read_file(result->path), expected);
  EXPECT_EQ(result->map.generated_at.size(), 20u);
}

TEST_F(Compliance, QualityGateWithoutABooleanPassedIsNullAndFailed) {
  // Three valid JSON texts without a usable answer: not an object, no passed key, and a string
  // instead of a boolean. The gate value stays unknown and is written as null, yet the clause
  // still counts once as failed, so an unclear gate never reads as a pass.
  for (std::string_view gate : {"[true]", "{\"score\": 3}", "{\"passed\": \"true\"}"}) {
    SCOPED_TRACE(gate);
    put("output/shop-quality-gate.json", gate);
    const auto result = write_compliance_map(root_, "shop");
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->map.quality_gate_passed.has_value());
    ASSERT_EQ(result->map.clauses.size(), 1u);
    EXPECT_EQ(result->map.clauses[0].decisions, (std::map<std::string, std::uint64_t>{{"failed", 1}}));
    EXPECT_NE(read_file(result->path).find("\"quality_gate_passed\": null,"), std::string::npos);
  }
  // Text after a complete JSON value makes the whole gate unusable. With no audit log either,
  // nothing counts as evidence and no mapping is returned.
  put("output/shop-quality-gate.json", "{\"passed\": true} trailing");
  EXPECT_FALSE(write_compliance_map(root_, "shop").has_value());
}

TEST_F(Compliance, RowsOutsideTheTableCountOnlyInTheTotals) {
  // An id outside the table, an empty clause and a known id in lower case each miss the lookup.
  // The rows still add up to three tool calls, while no clause fires.
  const ComplianceMap doc = build_compliance_map("s", {row("QK-SEC-009", "block"), row("", "audit"),
                                                       row("qk-code-001", "block")},
                                                 {}, std::nullopt, root_);
  EXPECT_TRUE(doc.clauses.empty());
  EXPECT_EQ(doc.summary.total_clauses_fired, 0u);
  EXPECT_EQ(doc.summary.total_tool_calls, 3u);
  // The same holds when the row is read from disk: one row is evidence enough to write a document,
  // even though its clause list is empty.
  put(".tolvar/audit/tool-calls.jsonl", "{\"ts\":1,\"tool\":\"W\",\"decision\":\"block\",\"clause\":\"QK-SEC-009\"}\n");
  const auto written = write_compliance_map(root_, "s");
  ASSERT_TRUE(written.has_value());
  EXPECT_NE(read_file(written->path).find("\"clauses\": [],"), std::string::npos);
}

TEST_F(Compliance, DecisionsAreCountedPerWordInByteOrder) {
  // The rows arrive in the reverse of the expected order, both for ids and for decision words, so
  // the test fails if arrival order leaks into the output.
  const ComplianceMap doc = build_compliance_map(
      "s", {row("QK-CODE-001", "warn"), row("QK-CODE-001", "block"), row("QK-CODE-001", "audit"), row("QK-ART-005", "allow")},
      {}, std::nullopt, root_);
  ASSERT_EQ(doc.clauses.size(), 2u);
  EXPECT_EQ(doc.clauses[0].id, "QK-ART-005");  // byte order of ids
  EXPECT_TRUE(doc.clauses[0].eu_ai_act_article.empty());
  const ClauseMapping& code = doc.clauses[1];
  EXPECT_EQ(code.fired_count, 3u);
  EXPECT_EQ(code.evidence, std::vector<std::string>{".tolvar/audit/tool-calls.jsonl"});
  const std::string text = json::write_pretty(code);
  EXPECT_LT(text.find("\"audit\""), text.find("\"block\""));
  EXPECT_LT(text.find("\"block\""), text.find("\"warn\""));
}

TEST_F(Compliance, ApiRowsCountUrlsOrRows) {
  // API rows alone raise two clauses, and the helper returns the count of the second after
  // checking that the first agrees with its own audit decisions. It uses EXPECT because a fatal
  // ASSERT returns void, which does not compile in a lambda that returns a value.
  const auto events = [&](std::vector<ApiCallRecord> rows) {
    const ComplianceMap doc = build_compliance_map("s", {}, rows, std::nullopt, root_);
    EXPECT_EQ(doc.clauses.size(), 2u);
    EXPECT_EQ(doc.clauses[0].id, "QK-CODE-003");
    EXPECT_EQ(doc.clauses[1].id, "QK-EVID-001");
    EXPECT_EQ(doc.clauses[0].decisions.at("audit"), doc.clauses[0].fired_count);
    EXPECT_EQ(doc.clauses[1].evidence, std::vector<std::string>{".tolvar/audit/frontend-api-calls.jsonl"});
    EXPECT_EQ(doc.summary.total_api_audit_rows, rows.size());
    return doc.clauses[1].fired_count;
  };
  // URLs are summed over the rows: 2 + 0 + 1 gives 3, where counting at least one per row would
  // give 4. Only when no row has a URL does the number of rows count instead, so three empty rows
  // also give 3. A single row with five URLs gives 5.
  EXPECT_EQ(events({api(2), api(0), api(1)}), 3u);
  EXPECT_EQ(events({api(0), api(0), api(0)}), 3u);
  EXPECT_EQ(events({api(5)}), 5u);
}

TEST_F(Compliance, HashesOnlyForClausesThatHaveAMapping) {
  // These texts are not valid records and need not be: the rows are passed in as arguments, and
  // the files serve only as content to hash.
  put("output/s-architecture.md", "arch");
  put(".tolvar/audit/tool-calls.jsonl", "log");
  const ComplianceMap without = build_compliance_map("s", {row("QK-FLOW-001", "audit")}, {}, std::nullopt, root_);
  ASSERT_EQ(without.clauses.size(), 1u);
  EXPECT_TRUE(without.clauses[0].content_hashes.empty());

  // The audit row brings in QK-EVID-002 and the API row the other two clauses. Each hash entry is
  // the relative path, a colon and the digest, and it appears only under the clause tied to that
  // file.
  const ComplianceMap with = build_compliance_map("s", {row("QK-EVID-002", "audit")}, {api(1)}, std::nullopt, root_);
  ASSERT_EQ(with.clauses.size(), 3u);  // QK-CODE-003, QK-EVID-001, QK-EVID-002
  EXPECT_EQ(with.clauses[0].content_hashes,
            std::vector<std::string>{
                "output/s-architecture.md:890cabe271136403326f8252c59cfdd47160fa63fe7a37801d3bffc1dbbf03f3"});
  EXPECT_TRUE(with.clauses[1].content_hashes.empty());
  ASSERT_EQ(with.clauses[2].content_hashes.size(), 1u);
  EXPECT_TRUE(with.clauses[2].content_hashes[0].starts_with(".tolvar/audit/tool-calls.jsonl:"));
}

TEST_F(Compliance, UnsafeSlugNamesASafeFile) {
  put(".tolvar/audit/tool-calls.jsonl", "{\"ts\":1,\"tool\":\"W\",\"decision\":\"audit\",\"clause\":\"QK-META-001\"}\n");
  // A slug of dots alone is replaced by "project" before it becomes part of a file name. The
  // document carries the replaced slug too, so the file name and its content agree.
  const auto result = write_compliance_map(root_, "...");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->path.filename(), "project-compliance-mapping.json");
  EXPECT_EQ(result->map.slug, "project");
}

TEST_F(Compliance, FrameworkReferencesAreExactCase) {
  const FrameworkRefs refs = framework_refs_for_clause("QK-FLOW-008");
  EXPECT_EQ(refs.soc2_cc, (std::vector<std::string>{"CC6.1", "CC8.1"}));
  EXPECT_EQ(refs.iso27001_annex_a, (std::vector<std::string>{"A.5.18", "A.8.2"}));
  EXPECT_EQ(refs.eu_ai_act_article, (std::vector<std::string>{"Article 14"}));
  // An unknown id gives empty lists rather than an error, and lower case is enough to make an id
  // unknown.
  EXPECT_TRUE(framework_refs_for_clause("qk-flow-008").soc2_cc.empty());
}

TEST_F(Compliance, UnwritableOutputStillReturnsTheDocument) {
  put(".tolvar/audit/tool-calls.jsonl", "{\"ts\":1,\"tool\":\"W\",\"decision\":\"audit\",\"clause\":\"QK-META-001\"}\n");
  // A regular file named output keeps the directory from being created, so the write cannot
  // succeed. The caller still gets the document and the intended path, which means that a returned
  // value does not prove the file exists.
  put("output", "a file where the directory should be");
  const auto result = write_compliance_map(root_, "s");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->map.clauses.size(), 1u);
  EXPECT_FALSE(fs::exists(result->path));
}

}  // namespace
}  // namespace tolvar::governance

namespace tolvar::governance {
namespace {

// One line that is not UTF-8 and one torn row in the audit trail: the other
// rows and clauses all count, and the two lines are counted as damaged.
TEST(ComplianceDamagedAudit, ADamagedLineCostsOnlyItself) {
  test_support::TempDir dir;
  const fs::path root = dir.path();
  std::string log;
  const char* clauses[] = {"QK-CODE-001", "QK-ART-005", "QK-CODE-001"};
  // The three ids repeat twice over six rows: QK-CODE-001 at 0, 2, 3 and 5, and QK-ART-005 at 1
  // and 4. That is where the count of 4 below comes from.
  for (int i = 0; i < 6; ++i)
    log += "{\"ts\":" + std::to_string(i) + ",\"tool\":\"Bash\",\"decision\":\"block\",\"clause\":\"" +
           clauses[i % 3] + "\"}\n";
  // The bytes ff and fe never occur in valid UTF-8, so this line is damaged although its JSON
  // structure is complete.
  log += "{\"ts\":7,\"tool\":\"Bash\",\"reason\":\"\xff\xfe\",\"decision\":\"audit\"}\n";
  // This row breaks off in the middle of a string. The newline that ends it opens the next piece,
  // so the good row after it starts on a line of its own.
  log += "{\"ts\":8,\"tool\":\"Ba";
  log += "\n{\"ts\":9,\"tool\":\"Write\",\"decision\":\"audit\"}\n";
  fs::create_directories(tool_call_log_path(root).parent_path());
  std::ofstream(tool_call_log_path(root), std::ios::binary) << log;
  const auto written = write_compliance_map(root, "s");
  ASSERT_TRUE(written.has_value());
  const ComplianceMap& doc = written->map;
  // Six rows from the loop and the last good one make 7. The two damaged lines are left out here
  // and reported in their own total.
  EXPECT_EQ(doc.summary.total_tool_calls, 7u);
  ASSERT_EQ(doc.clauses.size(), 2u);
  EXPECT_EQ(doc.clauses[1].fired_count, 4u);
  EXPECT_EQ(doc.summary.total_damaged_audit_rows, std::optional<std::uint64_t>(2));
  EXPECT_NE(read_file(written->path).find("\"total_damaged_audit_rows\": 2"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::governance
