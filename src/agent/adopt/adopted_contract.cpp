#include "agent/adopt/adopted_contract.hpp"

#include "agent/state/words.hpp"

namespace tolvar::agent::adopt {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// One path piece in camel case: leading ":" dropped, every other character
// that is not an ASCII letter or digit dropped and starting a new word.
void append_piece(std::string& out, std::string_view piece) {
  while (piece.starts_with(':')) piece.remove_prefix(1);
  bool word_start = true;
  for (char c : piece) {
    if (!state::is_ascii_alnum(c)) {
      word_start = true;
      continue;
    }
    out += word_start ? ascii_upper(c) : c;
    word_start = false;
  }
}

}  // namespace

std::string derived_operation_id(contract::HttpMethod method, std::string_view path) {
  std::string out(contract::lower_name(method));
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    append_piece(out, path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

contract::ApiSpec adopted_contract(const std::vector<contract::FrontendCall>& calls) {
  contract::ApiSpec spec;
  spec.title = std::string(kAdoptedContractTitle);
  spec.endpoints.reserve(calls.size());
  for (const contract::FrontendCall& call : calls) {
    contract::ApiEndpoint endpoint;
    endpoint.method = call.method;
    endpoint.path = call.path;
    endpoint.operation_id = derived_operation_id(call.method, call.path);
    endpoint.description = "Adopted from frontend call in " + call.file;
    spec.endpoints.push_back(std::move(endpoint));
  }
  contract::dedupe_operation_ids(spec.endpoints);
  return spec;
}

}  // namespace tolvar::agent::adopt
