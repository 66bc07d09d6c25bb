/*
 * Renders the default charter as Markdown from a fixed table of catalog keys and recognises a text
 * that still equals it. The comparison renders the charter anew, so it follows the table and the
 * catalog texts without a stored copy.
 */
#include "agent/learning/charter.hpp"

#include <array>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::learning {

namespace {

struct Article {
  std::string_view key;
  std::string_view rule;  // empty: no rule enforces it
};

struct Section {
  std::string_view key;
  std::array<Article, 6> articles;
  // Number of filled slots in the array; the remaining ones are empty and must not be rendered. A
  // seventh article needs a larger array.
  std::size_t count;
};

// The order here is the order in the document. Changing it or a rule id alters the default, so a
// charter rendered before the change no longer compares equal.
constexpr std::array<Section, 3> kSections{{
    {"constitution.section.craft",
     {{{"constitution.article.icons", "QK-CODE-001"},
       {"constitution.article.tokens", "QK-CODE-002"},
       {"constitution.article.antislop", "QK-CODE-002"},
       {"constitution.article.contract", "QK-CODE-003"},
       {"constitution.article.craft", ""},
       {"constitution.article.evidence", ""}}},
     6},
    {"constitution.section.security",
     {{{"constitution.article.secrets", "QK-SEC-003"}, {"constitution.article.sensitive_paths", "QK-SEC-001"}}},
     2},
    {"constitution.section.governance",
     {{{"constitution.article.floor", ""}, {"constitution.article.irreversible", ""}}},
     2},
}};

}  // namespace

std::string render_constitution(i18n::Lang lang) {
  std::string doc = "# ";
  doc += i18n::t_in(lang, "constitution.title");
  doc += "\n\n";
  doc += i18n::t_in(lang, "constitution.intro");
  doc += "\n";
  for (const Section& section : kSections) {
    doc += "\n## ";
    doc += i18n::t_in(lang, section.key);
    doc += "\n";
    for (std::size_t i = 0; i < section.count; ++i) {
      const Article& article = section.articles[i];
      doc += "- ";
      if (!article.rule.empty()) {
        doc += "(";
        doc += article.rule;
        doc += ") ";
      }
      doc += i18n::t_in(lang, article.key);
      doc += "\n";
    }
  }
  doc += "\n---\n\n";
  doc += i18n::t_in(lang, "constitution.footer");
  doc += "\n";
  return doc;
}

bool is_default_constitution(std::string_view text, i18n::Lang lang) {
  // The rendered string is a temporary, so the trimmed view of it has to be used within this one
  // expression.
  return text == text::trim(render_constitution(lang));
}

}  // namespace tolvar::agent::learning
