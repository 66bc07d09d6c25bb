// Queries a user of either language would type find the document written
// for them among the first three hits over the corpus the program carries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/knowledge/bundle.hpp"
#include "knowledge/retrieve.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::knowledge {
namespace {

// A test parameter: a query and the path its document must show in the hits, compared as an exact
// string.
struct QueryCase {
  const char* query;
  const char* document;  // under the corpus root
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// QueryCase. With it a failing case is shown by its query instead of by the raw bytes of the
// struct.
void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.query; }

// The staged corpus and an empty project, once for the whole table.
class CarriedCorpusRetrieval : public ::testing::TestWithParam<QueryCase> {
 protected:
  // Runs once for all parameters, so the corpus is extracted a single time for the 20 cases. The
  // path helpers need scratch_, hence its assignment comes first.
  static void SetUpTestSuite() {
    scratch_ = new test_support::TempDir();
    std::filesystem::create_directories(corpus());
    std::filesystem::create_directories(project());
    std::filesystem::create_directories(home());
    ASSERT_FALSE(extract_bundle_dir(embedded_knowledge_tree(), corpus()));
  }
  // The pointer is cleared so that no later use can reach the deleted directory object.
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static std::filesystem::path corpus() { return scratch_->path() / "knowledge"; }
  static std::filesystem::path project() { return scratch_->path() / "project"; }
  static std::filesystem::path home() { return scratch_->path() / "home"; }

  // Shared by all parameterized tests, which only read from the directories below it.
  static test_support::TempDir* scratch_;
};

test_support::TempDir* CarriedCorpusRetrieval::scratch_ = nullptr;

TEST_P(CarriedCorpusRetrieval, FindsTheIntendedDocumentInTheTopThree) {
  // Held in a named variable so that HOME stays redirected until the test body ends, which covers
  // the retrieval below.
  const test_support::ScopedEnv home_env("HOME", home().c_str());
  const QueryCase& c = GetParam();
  const std::vector<tolvar::knowledge::KnowledgeHit> hits =
      tolvar::knowledge::retrieve(project(), corpus(), tolvar::knowledge::RetrieveOptions{.top_k = 3}, c.query);
  std::string seen;
  bool found = false;
  // Goes through all the hits even after a match, so that `seen` is complete for the message. Any
  // of the three positions is good enough; the order among them is not checked.
  for (std::size_t i = 0; i < hits.size() && i < 3; ++i) {
    seen += "\n  " + hits[i].chunk.meta.path;
    found = found || hits[i].chunk.meta.path == c.document;
  }
  EXPECT_TRUE(found) << c.query << " → top three:" << seen;
}

// Each value becomes a test of its own, numbered from 0 to 19 by position. One miss fails that
// test, with no share to absorb it. Appending new rows at the end keeps the numbers of the
// existing ones.
INSTANTIATE_TEST_SUITE_P(
    Queries, CarriedCorpusRetrieval,
    ::testing::Values(
        QueryCase{"小程序登录", "miniprogram/01-standards/miniprogram-login-and-payment.md"},
        QueryCase{"数据库迁移回滚", "database/01-standards/migrations-standard.md"},
        QueryCase{"支付回调幂等", "backend/01-standards/payment-integration.md"},
        QueryCase{"鸿蒙 ArkTS 状态管理", "harmony/01-standards/harmonyos-arkts-standard.md"},
        QueryCase{"密钥泄露应急响应", "security/02-playbooks/secret-leak-response.md"},
        QueryCase{"慢查询排查", "database/02-playbooks/slow-query-investigation.md"},
        QueryCase{"灰度发布 金丝雀", "cicd/02-playbooks/progressive-delivery.md"},
        QueryCase{"个人信息保护法 合规", "compliance/01-standards/pipl-engineering.md"},
        QueryCase{"事故复盘", "incident/01-standards/postmortem-standard.md"},
        QueryCase{"分库分表", "database/02-playbooks/sharding-rollout.md"},
        QueryCase{"rate limiting an API", "backend/01-standards/rate-limiting-and-quotas.md"},
        QueryCase{"idempotency keys for retried requests", "backend/01-standards/idempotency-and-retries.md"},
        QueryCase{"quarantine flaky tests", "testing/02-playbooks/taming-flaky-tests.md"},
        QueryCase{"zero downtime schema change", "backend/02-playbooks/zero-downtime-schema-change.md"},
        QueryCase{"upgrading a kubernetes cluster", "devops/02-playbooks/kubernetes-cluster-upgrade.md"},
        QueryCase{"prompt injection through a document", "ai/05-cases/case-prompt-injection.md"},
        QueryCase{"webhook delivery signatures and retries", "api/02-playbooks/webhook-delivery.md"},
        QueryCase{"GraphQL schema design", "api/01-standards/graphql-api-design.md"},
        QueryCase{"Dockerfile review", "devops/03-checklists/dockerfile-review.md"},
        QueryCase{"smart contract reentrancy", "blockchain/01-standards/smart-contract-security.md"}));

}  // namespace
}  // namespace tolvar::app::knowledge
