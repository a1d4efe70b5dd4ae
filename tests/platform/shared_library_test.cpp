#include "platform/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vornmcp {
namespace {

TEST(SharedLibrary, AMissingLibraryIsNamedInTheError) {
  auto library = SharedLibrary::open("libvornmcp-not-there.so.1");
  ASSERT_FALSE(library);
  EXPECT_NE(library.error().find("libvornmcp-not-there.so.1"), std::string::npos) << library.error();
}

TEST(SharedLibrary, BoundFunctionsAreCallableAndTheFirstMissingNameIsReported) {
  auto library = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(library) << library.error();
  decltype(&std::strlen) length = nullptr;
  library->bind(length, "strlen");
  EXPECT_EQ(library->error(), "");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("vornmcp"), 7u);

  decltype(&std::strlen) first = &std::strlen;
  decltype(&std::strlen) second = &std::strlen;
  library->bind(first, "vornmcp_no_such_function").bind(second, "vornmcp_nor_this_one");
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(library->error(), "libc.so.6 has no function vornmcp_no_such_function");
}

}  // namespace
}  // namespace vornmcp
