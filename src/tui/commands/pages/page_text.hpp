#pragma once

// A page's text built line by line from catalog texts of one language.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/catalog.hpp"
#include "i18n/lang.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::pages {

class PageText {
 public:
  explicit PageText(i18n::Lang lang) : lang_(lang) {}

  // The catalog text of `key`, its "{}" filled from `args`, as one line.
  void line(std::string_view key) { append(i18n::t_in(lang_, key)); }
  void line(std::string_view key, std::initializer_list<std::string_view> args) {
    append(i18n::t_args_in(lang_, key, args));
  }
  // `text` as it is, as one line.
  void append(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }
  void blank() { out_ += '\n'; }

  std::string_view text(std::string_view key) const { return i18n::t_in(lang_, key); }
  const std::string& str() const { return out_; }

 private:
  i18n::Lang lang_;
  std::string out_;
};

// A page's heading, a rule of "=" as wide as it is on screen, and a blank line.
inline std::string underlined_heading(std::string_view heading) {
  return std::string(heading) + "\n" + std::string(toolkit::display_width(heading), '=') + "\n\n";
}

// `parts` in order, `separator` between each two.
inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace tolvar::tui::pages
