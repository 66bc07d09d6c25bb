// Growth of contract extraction from a PRD's API table: rows that share one
// description (one operation id, repeated), rows that are all the same
// endpoint, one endless row, and the merge and OpenAPI rendering after it.

#include <benchmark/benchmark.h>

#include <vector>

#include "contract/model.hpp"
#include "contract/openapi.hpp"
#include "growth.hpp"

namespace {

using namespace tolvar::contract;
using tolvar::bench_growth::repeated;
using tolvar::bench_growth::Shape;

const std::string kHeader = "| Method | Path | Description |\n|---|---|---|\n";

std::string rows_sharing_a_description(std::size_t size) {
  std::string doc = kHeader;
  for (std::size_t i = 0; doc.size() < size; ++i) doc += "| GET | /api/r" + std::to_string(i) + " | Get the user |\n";
  return doc;
}

void extract_and_render(const std::string& doc) {
  const ApiSpec spec = extract_endpoints_from_table(doc, "bench");
  const ApiSpec merged = build_contract_model(spec, spec.endpoints);
  benchmark::DoNotOptimize(render_openapi_json(merged));
  benchmark::DoNotOptimize(render_openapi_yaml(merged));
}

}  // namespace

int main() {
  const std::vector<Shape> shapes = {
      {"table rows sharing a description", rows_sharing_a_description, extract_and_render},
      {"table rows of one endpoint", [](std::size_t n) { return kHeader + repeated("| GET | /a | same |\n", n); },
       extract_and_render},
      {"table one endless row", [](std::size_t n) { return kHeader + "| GET | /a | " + repeated("x\\|", n); },
       extract_and_render},
      {"table header only, pipes", [](std::size_t n) { return "| method | path " + repeated("|", n); },
       extract_and_render},
  };
  return tolvar::bench_growth::run_growth(shapes);
}
