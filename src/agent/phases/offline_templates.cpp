// The offline templates, read from the texts linked into the program. A text
// starts with a preamble for its editors, then one section per template, each
// opened by a line "%% name" and ending with the newline before the next
// such line. In a section, {{X}} (one capital) is a slot, written as
// fill_template's 0x01 and the letter, and {{name}} is the section of that
// name in the shared text.

#include "agent/phases/offline_templates.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

extern "C" const char tolvar_offline_templates_en_begin[];
extern "C" const char tolvar_offline_templates_en_end[];
extern "C" const char tolvar_offline_templates_zh_cn_begin[];
extern "C" const char tolvar_offline_templates_zh_cn_end[];
extern "C" const char tolvar_offline_templates_zh_tw_begin[];
extern "C" const char tolvar_offline_templates_zh_tw_end[];
extern "C" const char tolvar_offline_templates_shared_begin[];
extern "C" const char tolvar_offline_templates_shared_end[];

namespace tolvar::agent::phases::templates {
namespace {

using Sections = std::vector<std::pair<std::string_view, std::string_view>>;

constexpr std::string_view kOpening = "%% ";

Sections sections_of(std::string_view text) {
  Sections found;
  std::size_t at = text.starts_with(kOpening) ? 0 : text.find(std::string("\n").append(kOpening));
  if (at != std::string_view::npos && text[at] == '\n') ++at;
  while (at != std::string_view::npos && at < text.size()) {
    const std::size_t name_end = text.find('\n', at);
    if (name_end == std::string_view::npos) break;
    const std::string_view name = text.substr(at + kOpening.size(), name_end - at - kOpening.size());
    const std::size_t next = text.find(std::string("\n").append(kOpening), name_end);
    const std::size_t body_end = next == std::string_view::npos ? text.size() : next;
    std::string_view body = text.substr(name_end + 1, body_end - name_end - 1);
    // The newline before the next opening separates; a text's last one too.
    if (next == std::string_view::npos && body.ends_with('\n')) body.remove_suffix(1);
    found.emplace_back(name, body);
    at = next == std::string_view::npos ? next : next + 1;
  }
  return found;
}

std::string_view section(const Sections& sections, std::string_view name) {
  for (const auto& [found, body] : sections)
    if (found == name) return body;
  return {};
}

bool is_slot(std::string_view name) { return name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z'; }

// A section with its slots marked and the shared pieces in place. Braces
// that open no known name stay as they are.
std::string expanded(std::string_view body, const Sections& shared) {
  std::string out;
  out.reserve(body.size() + 512);
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t open = body.find("{{", at);
    const std::size_t close = open == std::string_view::npos ? open : body.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view name = body.substr(open + 2, close - open - 2);
    const std::string_view piece = is_slot(name) ? std::string_view{} : section(shared, name);
    out.append(body.substr(at, open - at));
    if (is_slot(name)) {
      out.push_back('\x01');
      out.push_back(name[0]);
    } else if (!piece.empty()) {
      out.append(piece);
    } else {
      out.append(body.substr(open, close + 2 - open));
    }
    at = close + 2;
  }
  out.append(body.substr(std::min(at, body.size())));
  return out;
}

constexpr std::array<std::string_view, 7> kNames = {"research",       "prd",       "architecture",  "uiux",
                                                    "execution-plan", "task-list", "frontend-notes"};

struct Loaded {
  std::array<std::string, kNames.size()> texts;

  Loaded(const char* begin, const char* end) {
    const Sections shared = sections_of({tolvar_offline_templates_shared_begin,
                                         static_cast<std::size_t>(tolvar_offline_templates_shared_end -
                                                                  tolvar_offline_templates_shared_begin)});
    const Sections own = sections_of({begin, static_cast<std::size_t>(end - begin)});
    for (std::size_t i = 0; i < kNames.size(); ++i) texts[i] = expanded(section(own, kNames[i]), shared);
  }

  TemplateSet set() const {
    return {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6]};
  }
};

}  // namespace

TemplateSet templates_in(i18n::Lang lang) {
  switch (lang) {
    case i18n::Lang::ZhCn: {
      static const Loaded loaded(tolvar_offline_templates_zh_cn_begin, tolvar_offline_templates_zh_cn_end);
      return loaded.set();
    }
    case i18n::Lang::ZhTw: {
      static const Loaded loaded(tolvar_offline_templates_zh_tw_begin, tolvar_offline_templates_zh_tw_end);
      return loaded.set();
    }
    case i18n::Lang::En:
      break;
  }
  static const Loaded loaded(tolvar_offline_templates_en_begin, tolvar_offline_templates_en_end);
  return loaded.set();
}

}  // namespace tolvar::agent::phases::templates
