#include "platform/environment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/child_process.hpp"

namespace vornmcp {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(EnvironmentForChildren, WhatThePanelSetsForItselfReachesNoChildWhatTheUserSetDoes) {
  ::unsetenv("VORNMCP_OWN_SETTING");
  ::setenv("VORNMCP_USER_SETTING", "user's", 1);
  // Shares the start of a name set for this process only, so it is another variable.
  ::setenv("VORNMCP_OWN_SETTING_TOO", "passed on", 1);

  set_for_this_process_only("VORNMCP_OWN_SETTING", "panel's");
  set_for_this_process_only("VORNMCP_USER_SETTING", "panel's");

  EXPECT_STREQ(std::getenv("VORNMCP_OWN_SETTING"), "panel's");
  EXPECT_STREQ(std::getenv("VORNMCP_USER_SETTING"), "user's");
  EXPECT_THAT(variables_for_this_process_only(), ::testing::Contains("VORNMCP_OWN_SETTING"));
  EXPECT_THAT(variables_for_this_process_only(), Not(::testing::Contains("VORNMCP_USER_SETTING")));

  const std::string env[] = {"env"};
  auto child = run_process(env, {.time_limit = std::chrono::seconds(10)});
  ASSERT_TRUE(child) << child.error();
  EXPECT_THAT(child->standard_output, Not(HasSubstr("VORNMCP_OWN_SETTING=")));
  EXPECT_THAT(child->standard_output, HasSubstr("VORNMCP_USER_SETTING=user's\n"));
  EXPECT_THAT(child->standard_output, HasSubstr("VORNMCP_OWN_SETTING_TOO=passed on\n"));
}

}  // namespace
}  // namespace vornmcp
