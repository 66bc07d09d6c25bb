#pragma once

// The HTTP API calls a project's frontend really makes (fetch, axios, ky and
// http clients, SWR and query hooks, wrapped api clients and bare request
// helpers), found by fixed patterns in its source files with their comments
// stripped. Text only: nothing is run and nothing fails; what cannot be read
// is left out.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "contract/model.hpp"

namespace tolvar::contract {

struct FrontendCall {
  std::string file;           // relative to the scanned root, "/" separators
  std::string path;           // query and fragment cut, template parts as ":param"; begins with "/"
  bool method_known = true;   // false for a bare request helper, whose method cannot be told
  HttpMethod method = HttpMethod::Get;

  bool operator==(const FrontendCall&) const = default;
};

// One file's calls in the order found; a call with the same method, path and
// `method_known` is listed once.
class FrontendCallList {
 public:
  // Appends `call` unless an equal one (file aside) is listed; true when appended.
  bool add(FrontendCall call);
  const std::vector<FrontendCall>& calls() const { return calls_; }
  std::vector<FrontendCall> take() && { return std::move(calls_); }

 private:
  std::vector<FrontendCall> calls_;
  std::unordered_set<std::string> keys_;
};

// The distinct calls of the frontend files under `root`, in walk order; a
// (method, path) pair is kept from the first file, pattern and position.
// A root that cannot be listed gives none.
std::vector<FrontendCall> extract_frontend_calls(const std::filesystem::path& root);

// The calls of one file's whole text, labelled `file`; comments are stripped here.
std::vector<FrontendCall> extract_calls_from_source(std::string_view file, std::string_view text);

// Normalises `raw_path` (cut before "?" or "#", template parts rewritten) and
// appends the call to `list` unless it is there already.
void push_frontend_call(std::string_view file, FrontendCallList& list, HttpMethod method, bool method_known,
                        std::string_view raw_path);

// One path piece with each "${…}" written as ":param" ("user-${id}" gives
// "user-:param"; an unclosed "${" drops the rest of the piece).
std::string rewrite_template_segment(std::string_view piece);

}  // namespace tolvar::contract
