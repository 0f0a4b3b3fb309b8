#include "fabric-sim/compare/compare.h"

#include <gtest/gtest.h>

TEST(Compare, Builds) { SUCCEED(); }
