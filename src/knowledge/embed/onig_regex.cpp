#include "knowledge/embed/onig_regex.hpp"

#include <oniguruma.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>

#include "core/error.hpp"
#include "platform/shared_library.hpp"

namespace tolvar::knowledge::embed {
namespace {

constexpr unsigned long kRetryLimit = 10'000'000;

struct OnigLibrary {
  decltype(&::onig_initialize) initialize;
  decltype(&::onig_new) compile;
  decltype(&::onig_free) free;
  decltype(&::onig_search) search;
  decltype(&::onig_region_new) region_new;
  decltype(&::onig_region_free) region_free;
  decltype(&::onig_error_code_to_str) error_code_to_str;
  decltype(&::onig_set_retry_limit_in_match) set_retry_limit_in_match;
  decltype(&::onig_set_retry_limit_in_search) set_retry_limit_in_search;
  OnigEncodingType* utf8;
  OnigSyntaxType* ruby;
};

struct Loaded {
  platform::SharedLibrary library;
  OnigLibrary api;
};

template <class Fn>
void resolve(const platform::SharedLibrary& library, Fn& slot, const char* name) {
  slot = library.function<std::remove_pointer_t<Fn>>(name);
}

Loaded load() {
  platform::SharedLibrary library = platform::SharedLibrary::open({"libonig.so.5", "libonig.so"});
  OnigLibrary api{};
  resolve(library, api.initialize, "onig_initialize");
  resolve(library, api.compile, "onig_new");
  resolve(library, api.free, "onig_free");
  resolve(library, api.search, "onig_search");
  resolve(library, api.region_new, "onig_region_new");
  resolve(library, api.region_free, "onig_region_free");
  resolve(library, api.error_code_to_str, "onig_error_code_to_str");
  resolve(library, api.set_retry_limit_in_match, "onig_set_retry_limit_in_match");
  resolve(library, api.set_retry_limit_in_search, "onig_set_retry_limit_in_search");
  // The encoding and the syntax are data objects of the library.
  resolve(library, api.utf8, "OnigEncodingUTF8");
  resolve(library, api.ruby, "OnigSyntaxRuby");
  // The engine's one-time set-up is not thread-safe; it runs here, inside the
  // static initialiser below, which the language runs once.
  OnigEncoding encodings[] = {api.utf8};
  if (const int rc = api.initialize(encodings, 1); rc != ONIG_NORMAL) {
    throw Error("cannot initialise the regular-expression engine (code " + std::to_string(rc) + ")");
  }
  // The patterns come from a model file: a pattern that backtracks without
  // end must fail one search, not hang the encoder. Each search copies these
  // process-wide defaults into its own parameters.
  api.set_retry_limit_in_match(kRetryLimit);
  api.set_retry_limit_in_search(kRetryLimit);
  return Loaded{std::move(library), api};
}

const OnigLibrary& onig() {
  // A failed load throws out of the initialiser and is tried again next time.
  // The library stays loaded until the process ends: a pattern held by a
  // process-wide cache is freed during exit, after function-local statics
  // made later than the cache (this one) are gone.
  static const Loaded* const loaded = new Loaded(load());
  return loaded->api;
}

std::string describe(const OnigLibrary& api, int code, OnigErrorInfo* info) {
  OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN + 1] = {};
  if (info != nullptr) {
    api.error_code_to_str(buffer, code, info);
  } else {
    api.error_code_to_str(buffer, code);
  }
  return std::string(reinterpret_cast<const char*>(buffer));
}

struct RegionDeleter {
  const OnigLibrary* api;
  void operator()(OnigRegion* region) const { api->region_free(region, 1); }
};

std::size_t utf8_length_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  return std::min(length, text.size() - pos);
}

}  // namespace

OnigPattern::OnigPattern(std::string_view pattern) {
  const OnigLibrary& api = onig();
  const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
  OnigErrorInfo info{};
  regex_t* compiled = nullptr;
  const int rc =
      api.compile(&compiled, begin, begin + pattern.size(), ONIG_OPTION_NONE, api.utf8, api.ruby, &info);
  if (rc != ONIG_NORMAL) {
    if (compiled != nullptr) api.free(compiled);
    throw Error("malformed regular expression '" + std::string(pattern) + "': " + describe(api, rc, &info));
  }
  regex_ = compiled;
}

OnigPattern::~OnigPattern() {
  if (regex_ != nullptr) onig().free(static_cast<regex_t*>(regex_));
}

std::vector<std::pair<std::size_t, std::size_t>> OnigPattern::find_all(std::string_view text) const {
  const OnigLibrary& api = onig();
  std::unique_ptr<OnigRegion, RegionDeleter> region(api.region_new(), RegionDeleter{&api});
  if (!region) throw Error("out of memory for a regular-expression match");
  auto* regex = static_cast<regex_t*>(regex_);
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const OnigUChar* end = begin + text.size();

  std::vector<std::pair<std::size_t, std::size_t>> matches;
  std::size_t pos = 0;
  bool have_last = false;
  std::size_t last_end = 0;
  while (pos <= text.size()) {
    const int rc = api.search(regex, begin, end, begin + pos, end, region.get(), ONIG_OPTION_NONE);
    if (rc == ONIG_MISMATCH) break;
    if (rc < 0) throw Error("regular-expression search failed: " + describe(api, rc, nullptr));
    const auto start = static_cast<std::size_t>(region->beg[0]);
    const auto stop = static_cast<std::size_t>(region->end[0]);
    if (start == stop && have_last && last_end == stop) {
      if (pos >= text.size()) break;
      pos += utf8_length_at(text, pos);
      continue;
    }
    matches.emplace_back(start, stop);
    pos = stop;
    have_last = true;
    last_end = stop;
  }
  return matches;
}

}  // namespace tolvar::knowledge::embed
