/*
 * Pins down how evidence entries written as JSON become EvidenceContract values. The table test
 * sends one entry at a time through parse_evidence_contract and expects a contract, a Malformed
 * with its message, or nullopt. The second test sends a mixed array through gather_evidence, where
 * entries without a contract disappear from the result and Malformed ones stay in it.
 */
#include "agent/plan/evidence_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::agent::plan {
namespace {

struct EntryCase {
  const char* entry;  // JSON text of one entry
  // nullopt and Malformed differ: an object of a known kind with unusable fields gives Malformed,
  // while an unknown kind gives nullopt.
  std::optional<EvidenceContract> expected;
};

// Kind names are trimmed, lowercased and given a hyphen for each space or underscore, so "File
// Exists" and "FILE_EXISTS" both match. `type` is read when `kind` is absent, but a `kind` of 7 or
// null blocks it.
TEST(EvidenceParse, ReadsOneEntryLeniently) {
  const std::string path_msg = "file-exists: missing a non-empty `path`";
  // `contains` can stand in for `needle`, and `needle` wins when both are given: "n" is kept over
  // "c".
  const std::string contains_msg = "file-contains: requires a non-empty `path` and `needle`";
  const std::string route_msg = "route-responds: missing a non-empty `path`";
  // Status numbers and status strings differ at the top of the range: 70000 is clamped to 65535,
  // while "70000" gives no status. A string may carry spaces and a plus sign (" +204 " gives 204).
  // A bad status costs the route its status but does not make it Malformed.
  const std::vector<EntryCase> cases = {
      {R"({"kind":"file-exists","path":"src/App.tsx"})", FileExists{"src/App.tsx"}},
      {R"({"type":"File Exists","path":" src/App.tsx "})", FileExists{"src/App.tsx"}},
      {R"({"kind":"FILE_EXISTS","path":"a"})", FileExists{"a"}},
      {R"({"kind":"file  exists","path":"a"})", std::nullopt},  // two spaces: two hyphens
      {R"({"kind":7,"type":"file-exists","path":"a"})", std::nullopt},
      {R"({"kind":null,"type":"file-exists","path":"a"})", std::nullopt},
      {R"({"kind":"file-exists"})", Malformed{path_msg}},
      {R"({"kind":"file","path":"   "})", Malformed{path_msg}},
      {R"({"kind":"file","path":5})", Malformed{path_msg}},
      {R"({"kind":"file-contains","path":"src/api.ts","contains":"/api/login"})", FileContains{"src/api.ts", "/api/login"}},
      {R"({"kind":"contains","path":"a","needle":"n","contains":"c"})", FileContains{"a", "n"}},
      {R"({"kind":"file-contains","path":"a","needle":""})", Malformed{contains_msg}},
      {R"({"kind":"file-contains","needle":"x"})", Malformed{contains_msg}},
      {R"({"kind":"test-passes"})", TestPasses{}},
      {R"({"kind":"named-test","name":" login "})", TestPasses{"login"}},
      {R"({"kind":"test","name":"login"})", BuildClean{}},
      {R"({"kind":"route-responds","path":"/api/login"})", RouteResponds{"GET", "/api/login", std::nullopt}},
      {R"({"kind":"endpoint","path":"/x","method":"post"})", RouteResponds{"POST", "/x", std::nullopt}},
      {R"({"kind":"route","path":"/x","method":"brew"})", RouteResponds{"BREW", "/x", std::nullopt}},
      {R"({"kind":"route","method":"GET"})", Malformed{route_msg}},
      {R"({"kind":"http","path":"/x","status":200})", RouteResponds{"GET", "/x", 200}},
      {R"({"kind":"http","path":"/x","status":"200"})", RouteResponds{"GET", "/x", 200}},
      {R"({"kind":"http","path":"/x","status":" +204 "})", RouteResponds{"GET", "/x", 204}},
      {R"({"kind":"http","path":"/x","status":0})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"http","path":"/x","status":70000})", RouteResponds{"GET", "/x", 65535}},
      {R"({"kind":"http","path":"/x","status":"70000"})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"http","path":"/x","status":"0"})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"http","path":"/x","status":"-5"})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"http","path":"/x","status":"20x"})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"http","path":"/x","status":"+"})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"http","path":"/x","status":200.5})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"http","path":"/x","status":-200})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"http","path":"/x","status":true})", RouteResponds{"GET", "/x", std::nullopt}},
      {R"({"kind":"source","path":"ignored"})", SourcePresent{}},
      {R"({"kind":"api"})", ContractMatches{}},
      {R"({"kind":"nonsense","path":"a"})", std::nullopt},
      {R"({"path":"a"})", std::nullopt},
      {R"("build-clean")", BuildClean{}},
      {R"(" Lint ")", BuildClean{}},
      {R"("files_exist")", SourcePresent{}},
      {R"("file-exists")", std::nullopt},
      {R"("test-passes")", TestPasses{}},
      {R"("named-test")", std::nullopt},
      {R"("route")", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"3", std::nullopt},
      {R"(["file-exists"])", std::nullopt},
  };
  for (const EntryCase& c : cases) {
    // Bare strings are entries too, but carry no fields: "test-passes" works alone, while
    // "file-exists" gives nullopt rather than Malformed.
    const json::Value entry = json::Value::parse(c.entry);
    EXPECT_EQ(parse_evidence_contract(entry), c.expected) << c.entry;
  }
}

// Ten entries come down to five contracts. "build" and "lint" are both BuildClean, the paths "a"
// and " a " agree after trimming, and 42 is dropped. The last route equals one that is not its
// neighbour, so collapsing has to look further back than the previous entry.
TEST(EvidenceParse, GatheringKeepsOrderAndCollapsesEqualContracts) {
  const json::Value entries = json::Value::parse(R"([
    "build", {"kind":"file","path":"a"}, "lint", {"kind":"file-exists","path":" a "},
    {"kind":"file-exists"}, {"kind":"file"}, 42, {"kind":"route","path":"/x","status":200},
    {"kind":"route","path":"/x"}, {"kind":"route","path":"/x","status":"200"}
  ])");
  const std::vector<json::Value> list(entries.begin(), entries.end());
  const std::vector<EvidenceContract> expected = {
      BuildClean{}, FileExists{"a"}, Malformed{"file-exists: missing a non-empty `path`"},
      RouteResponds{"GET", "/x", 200}, RouteResponds{"GET", "/x", std::nullopt}};
  EXPECT_EQ(gather_evidence(list), expected);
  EXPECT_TRUE(gather_evidence({}).empty());
}

}  // namespace
}  // namespace tolvar::agent::plan
