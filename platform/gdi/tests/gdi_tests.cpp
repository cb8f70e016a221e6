#include "gdi/gdi.h"
#include <gtest/gtest.h>
using namespace gdi;
TEST(Smoke, Builds) { EXPECT_NE(GetStockObject(BLACK_PEN), nullptr); }
