/*
 * Runs base::Library against the system's real loader: Open goes through a list of file names, and
 * Bind looks a function up by name and fills a typed pointer.
 */
#include "base/library.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Library, OpensTheFirstNameThatLoadsAndBindsItsFunctions) {
  auto lib = base::Library::Open({"libtessaro-no-such.so.9", "libc.so.6"});
  ASSERT_TRUE(lib) << lib.error().message;
  EXPECT_EQ(lib->name(), "libc.so.6");
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(lib->Bind("strlen", length));
  EXPECT_EQ(length("four"), 4u);
}

TEST(Library, FailuresCarryTheLoadersReason) {
  auto missing = base::Library::Open({"libtessaro-no-such.so.9", "libtessaro-no-such.so"});
  ASSERT_FALSE(missing);
  // When no name loads, the message starts with the first name tried; rfind from position 0 can
  // match only at the start.
  EXPECT_EQ(missing.error().message.rfind("cannot load libtessaro-no-such.so.9: ", 0), 0u) << missing.error().message;
  EXPECT_NE(missing.error().message.find("No such file"), std::string::npos) << missing.error().message;

  auto lib = base::Library::Open({"libc.so.6"});
  ASSERT_TRUE(lib);
  void (*slot)() = nullptr;
  auto bound = lib->Bind("tessaro_no_such_function", slot);
  ASSERT_FALSE(bound);
  EXPECT_NE(bound.error().message.find("tessaro_no_such_function"), std::string::npos) << bound.error().message;
  // A failed Bind leaves the caller's pointer null.
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
