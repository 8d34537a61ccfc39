// Confined paths never leave the scratch folder: leading "/", "." and ".." parts are dropped.
#include "platform/system/confinement.h"

#include <gtest/gtest.h>

namespace brn {
namespace {

TEST(Confinement, PathsStayInsideTheScratchFolder) {
  struct Case {
    const char* path;
    const char* inside;
  };
  const Case cases[] = {
      {"/etc/passwd", "etc/passwd"},
      {"../../../etc/passwd", "etc/passwd"},
      {"a/../../b", "a/b"},
      {"./a//b/./c/", "a/b/c/"},
      {"..", ""},
      {"", ""},
      {"name..with..dots", "name..with..dots"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfinePath(c.path), ScratchFolder() + c.inside) << c.path;
}

}  // namespace
}  // namespace brn
