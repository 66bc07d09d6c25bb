/*
 * Checks asks_for_a_definition against English and Chinese queries, each paired with its expected
 * answer; how-to questions and an empty query must give false.
 */
#include "knowledge/query_intent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvar::knowledge {
namespace {

TEST(AsksForADefinition, MeaningAndDifferenceInEitherLanguage) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"what does read-your-writes consistency mean", true},
      {"meaning of BOLA", true},
      {"difference between canary and blue-green", true},
      {"what is a Kubernetes operator", true},
      {"幂等到底是什么意思", true},
      {"金丝雀发布和蓝绿部署有什么区别", true},
      {"什么是向量嵌入", true},
      {"how to shrink a Docker image", false},
      {"值班表怎么排才公平", false},
      {"Dockerfile 怎么写镜像才会小一点", false},
      {"", false},
  };
  // The query is printed on a mismatch, and EXPECT lets the remaining rows run.
  for (const auto& [query, expected] : cases) EXPECT_EQ(asks_for_a_definition(query), expected) << query;
}

}  // namespace
}  // namespace tolvar::knowledge
