#pragma once

// One text judged several times in a row (the write floor, then the rule
// table, each with its own scope) shares one scan of
// it while a SharedScan lives: the lowered copy, the code text, their
// filters and the floor's remembered results are made once, and no inner
// judgement copies or compares the text to find them again. The text must
// outlive the SharedScan and be passed to every judgement as this same
// buffer (the scan is found by its address). The scan ends with it: the
// next text is another one.

#include <memory>
#include <string_view>

namespace tolvar::governance {

namespace detail {
class ScanScope;
}

class SharedScan {
 public:
  explicit SharedScan(std::string_view content);
  ~SharedScan();
  SharedScan(const SharedScan&) = delete;
  SharedScan& operator=(const SharedScan&) = delete;

 private:
  std::unique_ptr<detail::ScanScope> scope_;
};

}  // namespace tolvar::governance
