#pragma once

// Runs a test in one catalog language and restores the previous one after.

#include "i18n/lang.hpp"

namespace tolvar::test_support {

class ScopedLang {
 public:
  explicit ScopedLang(i18n::Lang lang) : previous_(i18n::current_lang()) { i18n::set_lang(lang); }
  ~ScopedLang() { i18n::set_lang(previous_); }
  ScopedLang(const ScopedLang&) = delete;
  ScopedLang& operator=(const ScopedLang&) = delete;

 private:
  i18n::Lang previous_;
};

}  // namespace tolvar::test_support
