// The runtime proof record: what `verify --runtime` writes reads back equal,
// the strict reader refuses what is not a record, and the one-line summary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/proof/runtime_proof_record.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::proof {
namespace {

using test_support::TempDir;
using test_support::write_file;

// Sets values at the edges of their types, so that a round trip shows any loss: a ready time of 0,
// which must not turn into an absent one, a path outside ASCII, and an output holding a line
// break, a tab, quotes and a backslash. The reason stays empty because the proof is verified.
RuntimeProof full_proof() {
  RuntimeProof proof;
  proof.timestamp = "2026-01-01T00:00:00Z";
  proof.verified = true;
  proof.dev_server = "Vite dev server";
  proof.command = "npm run dev";
  proof.base_url = "http://127.0.0.1:5173";
  proof.ready_ms = 0;
  // 65535 is the largest 16-bit status and 18446744073709551615 the largest 64-bit time. A reader
  // that went through a signed or floating-point number would change the latter. The method is not
  // given here, so these probes keep the default one.
  proof.routes = {{"/", 200, 12, true}, {"/api/items", 0, 3000, false}, {"/é", 65535, 18446744073709551615ULL, true}};
  proof.e2e = E2eResult{"npx playwright test", false, 4000, "1 failed\n\ttail \"quoted\" \\ é"};
  proof.inputs = "sha256:" + std::string(64, 'a');
  return proof;
}

// The opposite of full_proof: the optional fields stay unset and the verdict keeps its default, so
// a reason is stored. Its quotes, line break, carriage return and control byte 1 must be escaped
// in JSON and come back unchanged.
RuntimeProof bare_proof() {
  RuntimeProof proof;
  proof.timestamp = "2026-01-01T00:00:00Z";
  proof.reason = "say \"no\"\nplease\r\x01";
  return proof;
}

// A minimal record text with the given status object and extra members.
std::string record(const std::string& status, const std::string& rest = R"(,"routes":[])") {
  // `rest` is pasted in straight after the status, so it has to start with its own comma. An empty
  // `rest` gives a record without routes, which the refusal cases use.
  return R"({"timestamp":"t","status":)" + status + rest + "}";
}

TEST(RuntimeProofRecord, WhatIsWrittenReadsBackEqual) {
  for (const RuntimeProof& proof : {full_proof(), bare_proof()}) {
    TempDir dir;
    // The folder "new" does not exist yet, so the write has to create it together with the folders
    // below it.
    const auto path = write_runtime_proof(dir.path() / "new", proof);
    EXPECT_EQ(path, dir.path() / "new/.tolvar/audit/runtime-proof.json");
    EXPECT_EQ(parse_runtime_proof(test_support::read_file(path)), proof);
    const auto stored = read_runtime_proof(dir.path() / "new");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, proof);
  }
}

TEST(RuntimeProofRecord, VerifiedProofFileLayout) {
  RuntimeProof proof;
  proof.timestamp = "2026-01-01T00:00:00Z";
  proof.verified = true;
  proof.reason = "left over";  // a verified proof carries no reason
  proof.base_url = "http://127.0.0.1:3000";
  proof.ready_ms = 850;
  proof.routes = {{"/", 200, 12, true}};
  proof.e2e = E2eResult{"npx playwright test", true, 4000, "ok"};
  // Pins the exact text: key order, two-space indent, null for the unset dev server and command,
  // and no line break at the end. The unset inputs leave no key at all, and the reason set above
  // is dropped from the status object.
  EXPECT_EQ(render_runtime_proof(proof),
            "{\n  \"timestamp\": \"2026-01-01T00:00:00Z\",\n  \"status\": {\n    \"kind\": \"verified\"\n  },\n"
            "  \"dev_server\": null,\n  \"command\": null,\n  \"base_url\": \"http://127.0.0.1:3000\",\n"
            "  \"ready_ms\": 850,\n  \"routes\": [\n    {\n      \"path\": \"/\",\n      \"status\": 200,\n"
            "      \"ms\": 12,\n      \"ok\": true,\n      \"method\": \"GET\",\n      \"record\": \"\"\n    }\n  ],\n"
            "  \"e2e\": {\n    \"command\": \"npx playwright test\",\n"
            "    \"passed\": true,\n    \"ms\": 4000,\n    \"output\": \"ok\"\n  }\n}");
}

// The reader takes more shapes than the writer makes. Status, probes, the end-to-end result and
// the whole record may be arrays in field order, object keys may come in another order, unknown
// keys are skipped, and null stands for an absent optional value.
TEST(RuntimeProofRecord, ReadsTheOtherFormsItAllows) {
  RuntimeProof verified;
  verified.timestamp = "t";
  verified.verified = true;
  RuntimeProof not_verified;
  not_verified.timestamp = "t";
  not_verified.reason = "no dev server detected";
  RuntimeProof routed = verified;
  routed.routes = {{"/", 200, 5, true}};
  routed.e2e = E2eResult{"c", true, 1, "o"};
  RuntimeProof keyed = verified;
  keyed.inputs = "sha256:1";
  RuntimeProof posted = verified;
  // The fifth value is the method. Without it a probe equals one read from a text that names no
  // method, as in `routed`.
  posted.routes = {{"/api/items", 400, 5, true, "POST"}};
  const std::vector<std::pair<std::string, RuntimeProof>> cases = {
      {record(R"({"kind":"verified","reason":null})"), verified},
      {record(R"({"reason":"no dev server detected","kind":"not_verified"})"), not_verified},
      {record(R"({"kind":"verified","later":[1,{"x":null}]})"), verified},
      {record(R"(["not_verified","no dev server detected"])"), not_verified},
      {record(R"(["verified",null])"), verified},
      {record(R"({"kind":"verified"})", R"(,"routes":[],"future_key":{"a":[]})"), verified},
      {record(R"({"kind":"verified"})", R"(,"routes":[],"dev_server":null,"ready_ms":null,"e2e":null)"), verified},
      {record(R"({"kind":"verified"})", R"(,"routes":[["/",200,5,true]],"e2e":["c",true,1,"o"])"), routed},
      {record(R"({"kind":"verified"})",
              R"(,"routes":[{"ok":true,"ms":5,"status":200,"path":"/","x":1}],"e2e":{"output":"o","ms":1,"passed":true,"command":"c"})"),
       routed},
      // A probe written since the method was kept says it; one written before was a GET.
      {record(R"({"kind":"verified"})", R"(,"routes":[{"path":"/api/items","status":400,"ms":5,"ok":true,"method":"POST"}])"),
       posted},
      {record(R"({"kind":"verified"})", R"(,"routes":[["/api/items",400,5,true,"POST"]])"), posted},
      {R"(["t",{"kind":"verified"},null,null,null,null,[],null])", verified},
      {"\n  " + record(R"({"kind":"verified"})") + "\n\r\n", verified},
      {record(R"({"kind":"verified"})", R"(,"routes":[],"inputs":"sha256:1")"), keyed},
      {record(R"({"kind":"verified"})", R"(,"routes":[],"inputs":null)"), verified},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_runtime_proof(text), expected) << text;
}

// The cases start from forms the test above accepts and break them: a missing or repeated key, a
// wrong type, an array one value too short or too long, or text after the end. For numbers, 70000
// does not fit 16 bits and 18446744073709551616 is one past the 64-bit range.
TEST(RuntimeProofRecord, RefusesWhatIsNotARecord) {
  const std::string ok_status = R"({"kind":"verified"})";
  // Cutting the record after 30 characters ends it inside the word "kind". The last case is
  // balanced JSON under an unknown key, which would otherwise be skipped, so it is the 200 levels
  // of nesting that get it refused.
  const std::vector<std::string> cases = {
      "",
      " \n",
      "\"text\"",
      "null",
      R"({"status":{"kind":"verified"},"routes":[]})",                    // no timestamp
      R"({"timestamp":"t","routes":[]})",                                 // no status
      record(ok_status, ""),                                              // no routes
      record(ok_status, R"(,"routes":null)"),
      record(ok_status, R"(,"routes":[],"routes":[])"),                   // repeated key
      record(ok_status, R"(,"routes":[],"inputs":"a","inputs":"a")"),
      record(ok_status, R"(,"routes":[],"inputs":5)"),
      R"({"timestamp":"t","timestamp":"t","status":{"kind":"verified"},"routes":[]})",
      record(R"({"kind":"verified","reason":"why"})"),                   // reason beside verified
      record(R"({"kind":"not_verified"})"),                              // reason missing
      record(R"({"kind":"not_verified","reason":null})"),
      record(R"({"kind":"not_verified","reason":5})"),
      record(R"({"kind":"maybe"})"),
      record(R"({"reason":"x"})"),                                        // kind missing
      record(R"({"kind":"verified","kind":"verified"})"),
      record(R"({"kind":"not_verified","reason":"a","reason":"a"})"),
      record(R"(["verified"])"),
      record(R"(["verified",null,null])"),
      record(R"(["verified","why"])"),
      record(R"("verified")"),
      record(ok_status, R"(,"routes":[{"path":"/","status":70000,"ms":1,"ok":true}])"),
      record(ok_status, R"(,"routes":[{"path":"/","status":-1,"ms":1,"ok":true}])"),
      record(ok_status, R"(,"routes":[{"path":"/","status":200,"ms":1.5,"ok":true}])"),
      record(ok_status, R"(,"routes":[{"path":"/","status":200,"ms":1}])"),
      record(ok_status, R"(,"routes":[{"path":"/","status":200,"ms":1,"ok":"yes"}])"),
      record(ok_status, R"(,"routes":[["/",200,1]])"),
      record(ok_status, R"(,"routes":[["/",200,1,true,1]])"),
      record(ok_status, R"(,"routes":[],"ready_ms":-1)"),
      record(ok_status, R"(,"routes":[],"ready_ms":18446744073709551616)"),
      record(ok_status, R"(,"routes":[],"dev_server":5)"),
      record(ok_status, R"(,"routes":[],"e2e":{"command":"c","passed":true,"ms":1})"),
      record(ok_status, R"(,"routes":[],"e2e":"none")"),
      record(ok_status) + " x",
      record(ok_status) + "{}",
      R"(["t",{"kind":"verified"},null,null,null,null,[]])",
      R"(["t",{"kind":"verified"},null,null,null,null,[],null,null])",
      record(ok_status).substr(0, 30),
      record(ok_status, R"(,"routes":[],"deep":)" + std::string(200, '[') + std::string(200, ']')),
  };
  // Broken JSON and well-formed JSON of the wrong shape must raise the same exception type, so a
  // caller has one error to catch.
  for (const std::string& text : cases) EXPECT_THROW(parse_runtime_proof(text), json::JsonError) << text;
}

// Reading by project folder is lenient where parsing is strict: no file, an empty file, a cut-off
// object and bytes that are not UTF-8 all give an empty result instead of an exception.
TEST(RuntimeProofRecord, StoredFileThatIsNoRecordReadsAsNone) {
  TempDir dir;
  EXPECT_FALSE(read_runtime_proof(dir.path()));
  for (const std::string& text : {std::string(""), std::string("{"), std::string("\xff\xfe")}) {
    write_file(runtime_proof_path(dir.path()), text);
    EXPECT_FALSE(read_runtime_proof(dir.path())) << text;
  }
}

TEST(RuntimeProofRecord, WriteFailsWhenTheAuditFolderCannotBeMade) {
  TempDir dir;
  // A plain file already has the folder's name, so the audit folder cannot be created below it.
  // The write must report this by throwing, since a silent return would look like a stored proof.
  write_file(dir.path() / ".tolvar", "a file where the folder should be");
  EXPECT_THROW(write_runtime_proof(dir.path(), bare_proof()), Error);
}

TEST(RuntimeProofRecord, SummaryTellsTheVerdict) {
  RuntimeProof proof = full_proof();
  // The count comes from the `ok` flags: the three routes of full_proof are true, false and true,
  // hence 2/3. The summary says verified all the same, because it follows the `verified` field and
  // not the count.
  EXPECT_EQ(runtime_proof_summary(proof), "runtime verified: http://127.0.0.1:5173 ready, 2/3 route(s) answered");
  // Without an address or routes the line keeps its form, with "(unknown)" and 0/0 filled in.
  proof.base_url.reset();
  proof.routes.clear();
  EXPECT_EQ(runtime_proof_summary(proof), "runtime verified: (unknown) ready, 0/0 route(s) answered");
  // A failed verdict switches to the other wording, which gives the reason and leaves out address
  // and counts.
  proof.verified = false;
  proof.reason = "no dev server";
  EXPECT_EQ(runtime_proof_summary(proof), "runtime not verified: no dev server");
}

}  // namespace
}  // namespace tolvar::agent::proof
