/*
 * Checks that ok(), the bool conversion and reason() tell the same story for both outcomes, and
 * that an empty reason or an empty value does not blur them. Tables cover Status and a Result of a
 * string; the last test covers a value that cannot be copied and the fallback of a failed Result.
 */
#include "platform/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarmek {

TEST(Status, TellsDoneFromFailedWhateverTheReason) {
  struct Case {
    Status status;
    bool ok;
    std::string reason;
  };
  const Case cases[] = {
      {Status(), true, ""},
      {Fail("Cannot read a.eps: Permission denied"), false, "Cannot read a.eps: Permission denied"},
      {Fail(""), false, ""},  // failed with nothing to add to the caller's message
      {Fail(), false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.ok(), c.ok) << c.reason;
    EXPECT_EQ(static_cast<bool>(c.status), c.ok) << c.reason;
    EXPECT_EQ(c.status.reason(), c.reason);
  }
}

TEST(Result, HoldsTheValueOrTheReason) {
  struct Case {
    Result<std::string> result;
    bool ok;
    std::string value_or;  // value_or("none")
    std::string reason;
  };
  const Case cases[] = {
      {std::string("%!PS"), true, "%!PS", ""},
      {std::string(), true, "", ""},  // an empty value is a value
      {Fail("Not enough memory to read a.eps"), false, "none", "Not enough memory to read a.eps"},
      {Fail(), false, "none", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.ok(), c.ok) << c.value_or;
    EXPECT_EQ(static_cast<bool>(c.result), c.ok) << c.value_or;
    EXPECT_EQ(c.result.value_or("none"), c.value_or);
    EXPECT_EQ(c.result.reason(), c.reason);
    // Dropping the value must keep both the outcome and the reason.
    const Status s = c.result.status();
    EXPECT_EQ(s.ok(), c.ok);
    EXPECT_EQ(s.reason(), c.reason);
    // Dereferencing asserts ok(), so only rows that hold a value may do it.
    if (c.ok) EXPECT_EQ(*c.result, c.value_or);
  }
}

TEST(Result, GivesAValueThatOnlyMovesAway) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r);
  EXPECT_EQ(**r, 7);
  // The rvalue form of value() lets the pointer move out; from a plain `r` this would be a copy,
  // which does not compile.
  const std::unique_ptr<int> taken = std::move(r).value();
  EXPECT_EQ(*taken, 7);

  Result<int> fd = Fail("Cannot read x: not a regular file");
  EXPECT_FALSE(fd);
  EXPECT_EQ(fd.value_or(-1), -1);
}

}  // namespace tarmek
