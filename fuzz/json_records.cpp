// The strict JSON record reader over a few record types. A document either
// reads or is refused with a JsonError; one that reads is written back, and
// that text must read again and write the same text.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "core/records/brain_step.hpp"
#include "core/records/evidence.hpp"
#include "core/records/hook_input.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace tolvar;

template <class T>
void read_write_read(std::string_view text) {
  T value{};
  try {
    value = json::read_document<T>(text);
  } catch (const json::JsonError&) {
    return;
  }
  const std::string written = json::write_compact(value);
  // Throws (and so fails the run) when our own output no longer reads.
  const T again = json::read_document<T>(written);
  if (json::write_compact(again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  read_write_read<records::ToolInput>(text);
  read_write_read<std::vector<records::BrainStep>>(text);
  read_write_read<std::vector<records::Provenance>>(text);
  read_write_read<records::DeployStatus>(text);
  read_write_read<records::DeployTarget>(text);
  read_write_read<std::vector<records::ScanResult>>(text);
  read_write_read<std::map<std::string, records::KnowledgeEntry>>(text);
  read_write_read<std::vector<records::EmbedItem>>(text);
  return 0;
}
