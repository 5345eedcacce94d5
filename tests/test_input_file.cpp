/*
 * Checks SameFile on paths made in a scratch directory: spellings with ./ and ../, a hard link and
 * a symbolic link all name geno.kVt, while a copy with equal bytes, a missing path, a dangling
 * link and a directory do not. Each pair is tried in both orders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "input_file.h"
#include "support.h"

namespace {
// Names that lead to geno.kVt in other spellings, and names that do not.
TEST(SameFile, NamesAsTheSystemResolvesThem) {
  ScratchDir dir;
  const std::string geno = dir.File("geno.kVt");
  WriteTextFile(geno, "S1_1 1 2\n");
  WriteTextFile(dir.File("copy.kVt"), "S1_1 1 2\n");
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(link(geno.c_str(), dir.File("hard.kVt").c_str()), 0);
  ASSERT_EQ(symlink("geno.kVt", dir.File("soft.kVt").c_str()), 0);
  // The link points at a name never written, so it resolves to nothing.
  ASSERT_EQ(symlink("gone.kVt", dir.File("dangling.kVt").c_str()), 0);
  const struct { std::string other; bool same; } cases[] = {
      {geno, true},
      {dir.Path() + "/./geno.kVt", true},
      {dir.File("sub/../geno.kVt"), true},
      {dir.File("hard.kVt"), true},
      {dir.File("soft.kVt"), true},
      {dir.File("copy.kVt"), false},       // the same bytes in another file
      {dir.File("missing.kVt"), false},    // not written yet: no input
      {dir.File("dangling.kVt"), false},
      {dir.File("sub"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameFile(c.other, geno), c.same) << c.other;
    EXPECT_EQ(SameFile(geno, c.other), c.same) << c.other;
  }
  // A missing path matches nothing, not even itself.
  EXPECT_FALSE(SameFile(dir.File("missing.kVt"), dir.File("missing.kVt")));
  EXPECT_FALSE(SameFile("", geno));
}
}  // namespace
