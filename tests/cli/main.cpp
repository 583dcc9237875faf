#include <gtest/gtest.h>

#include "support/bases.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The command's tests search these bases throughout.
    if (quendrix::testing::skipAllUnlessBases({2, 7, 10, 16})) return 0;
    return RUN_ALL_TESTS();
}
