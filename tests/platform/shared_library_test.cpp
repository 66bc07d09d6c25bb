/*
 * Opens libraries from a list of candidate names, calls a function found in one, and checks the
 * errors when no name loads or a symbol is absent.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/error.hpp"
#include "platform/shared_library.hpp"

namespace tolvar::platform {
namespace {

TEST(SharedLibrary, OpensTheFirstNameThatLoadsAndResolvesItsFunctions) {
  // The first name does not load, so a result proves that the search went on to the second.
  const SharedLibrary libc = SharedLibrary::open({"libtolvar-none.so.1", "libc.so.6"});
  EXPECT_EQ(libc.name(), "libc.so.6");
  auto* length = libc.function<std::size_t(const char*)>("strlen");
  EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibrary, ErrorsNameWhatWasMissing) {
  try {
    (void)SharedLibrary::open({"libtolvar-none.so.1", "libtolvar-none.so.2"});
    FAIL() << "opened a library that does not exist";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("libtolvar-none.so.1, libtolvar-none.so.2"), std::string::npos) << e.what();
    // One cause for each name tried.
    EXPECT_EQ(e.causes().size(), 2u);
  }
  const SharedLibrary libc = SharedLibrary::open({"libc.so.6"});
  EXPECT_THROW((void)libc.function<void()>("tolvar_no_such_function"), Error);
}

}  // namespace
}  // namespace tolvar::platform
