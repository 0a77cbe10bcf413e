#include "appcore/resolution.hpp"

#include <gtest/gtest.h>

using namespace velmora::appcore;

TEST(Resolution, ListKeepsFirstOccurrence) {
    // Two modes of one size (other refresh rates) give one entry.
    auto list = resolution_list({{1920, 1080}, {1920, 1080}, {1280, 720}, {800, 600}});
    EXPECT_EQ(list, (std::vector<std::string>{"1920x1080", "1280x720", "800x600"}));
}
