/*
 * Writes either an embedded document or a generated clause table to a stream. Both are first
 * assembled in one string, so one write, one flush and one check of the stream decide success.
 * Document text is the bytes between pairs of linked-in symbols, picked by language. Table rows
 * come from the governance clause list, with their words looked up in the translation catalogs and
 * names from the code standing in for a layer, level or title that has no translation.
 */
#include "app/commands/spec.hpp"

#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "agent/state/phase.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/error.hpp"
#include "governance/clauses.hpp"
#include "i18n/catalog.hpp"

// The document is spec/TOLVAR_HOST_SPEC_V1.md, linked in byte for byte, and
// its translations beside it.
extern "C" const char tolvar_host_spec_text_begin[];
// Marks the position just past the last byte. Only its address is used, to get the length by
// subtraction; reading through it would leave the document.
extern "C" const char tolvar_host_spec_text_end[];
extern "C" const char tolvar_host_spec_zh_cn_text_begin[];
extern "C" const char tolvar_host_spec_zh_cn_text_end[];
extern "C" const char tolvar_host_spec_zh_tw_text_begin[];
extern "C" const char tolvar_host_spec_zh_tw_text_end[];

namespace tolvar::app::commands {

namespace {

// The switch has no default, so a compiler can warn when a new layer lacks a case. Until one is
// added, such a value reaches the final return and shows its untranslated name.
std::string_view layer_text(i18n::Lang lang, governance::ClauseLayer layer) {
  switch (layer) {
    case governance::ClauseLayer::Code: return i18n::t_in(lang, "spec_table.layer_code");
    case governance::ClauseLayer::Flow: return i18n::t_in(lang, "spec_table.layer_flow");
    case governance::ClauseLayer::Artifacts: return i18n::t_in(lang, "spec_table.layer_artifacts");
    case governance::ClauseLayer::Evidence: return i18n::t_in(lang, "spec_table.layer_evidence");
    case governance::ClauseLayer::Meta: return i18n::t_in(lang, "spec_table.layer_meta");
  }
  return governance::clause_layer_name(layer);
}

std::string_view level_text(i18n::Lang lang, governance::ClauseLevel level) {
  switch (level) {
    case governance::ClauseLevel::Must: return i18n::t_in(lang, "spec_table.level_must");
    case governance::ClauseLevel::Should: return i18n::t_in(lang, "spec_table.level_should");
    case governance::ClauseLevel::May: return i18n::t_in(lang, "spec_table.level_may");
  }
  return governance::clause_level_name(level);
}

std::string clause_table(i18n::Lang lang) {
  std::string out = i18n::t_args_in(lang, "spec_table.heading", {agent::state::kSpecVersion});
  out += "\n\n";
  out += i18n::t_in(lang, "spec_table.header");
  // Five columns, which the translated header and the row format below must match, or the Markdown
  // table breaks.
  out += "\n|---|---|---|---|---|\n";
  for (const governance::Clause& c : governance::host_spec_clauses()) {
    // The id is never translated: it is what findings, policies and the
    // evidence name; only the words around it follow the language.
    out += fmt::format("| {} | {} | {} | {} | {} |\n", c.id, layer_text(lang, c.layer), level_text(lang, c.level),
                       c.section, clause_title(c, lang));
  }
  std::string chain;
  for (std::size_t i = 0; i < agent::state::kAllPhases.size(); ++i) {
    // The bytes are the UTF-8 arrow U+2192. It goes before each phase except the first, so three
    // phases get two arrows.
    if (i != 0) chain += " \xE2\x86\x92 ";
    chain += agent::state::phase_name(agent::state::kAllPhases[i]);
  }
  out += '\n';
  out += i18n::t_args_in(lang, "spec_table.phase_chain", {chain});
  out += '\n';
  return out;
}

}  // namespace

std::string_view host_spec_text() {
  // The view points at data that lives as long as the program, so callers may keep it. Nothing
  // here promises a terminating NUL, so use its size.
  return {tolvar_host_spec_text_begin,
          static_cast<std::size_t>(tolvar_host_spec_text_end - tolvar_host_spec_text_begin)};
}

std::string_view host_spec_text(i18n::Lang lang) {
  switch (lang) {
    case i18n::Lang::ZhCn:
      return {tolvar_host_spec_zh_cn_text_begin,
              static_cast<std::size_t>(tolvar_host_spec_zh_cn_text_end - tolvar_host_spec_zh_cn_text_begin)};
    case i18n::Lang::ZhTw:
      return {tolvar_host_spec_zh_tw_text_begin,
              static_cast<std::size_t>(tolvar_host_spec_zh_tw_text_end - tolvar_host_spec_zh_tw_text_begin)};
    case i18n::Lang::En:
      break;
  }
  return host_spec_text();
}

// Builds the catalog key from the id: an id "AB-12" gives "clause_title.ab_12". Getting the key
// itself back from the lookup is taken as "no entry". The result is an owned string, so it can't
// depend on the local key.
std::string clause_title(const governance::Clause& clause, i18n::Lang lang) {
  std::string key = "clause_title.";
  for (char c : clause.id) key += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view title = i18n::t_in(lang, key);
  // A clause the catalogs do not know yet keeps its own English title.
  return title == key ? std::string(clause.title) : std::string(title);
}

void run_spec(bool clauses_only, i18n::Lang lang, std::ostream& out) {
  std::string text;
  if (clauses_only) {
    text = clause_table(lang);
  } else {
    const std::string_view document = host_spec_text(lang);
    text.reserve(document.size() + 1);
    text.append(document);
    text.push_back('\n');
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing comes before the check, because a buffered write can fail only when the bytes really
  // go out.
  out.flush();
  if (!out) throw Error("could not write to standard output");
}

}  // namespace tolvar::app::commands
