#include <chrono>

#include <gtest/gtest.h>

#include "platform/ml/ModelStore.h"

namespace {

// Tests that open models end before a load they started does: the program waits for such loads
// before it exits, as the application does, so that none runs into the exit.
class AwaitModelLoads : public ::testing::Environment {
public:
    void TearDown() override { EXPECT_TRUE(ovelmere::platform::awaitModelLoadsInFlight(std::chrono::seconds(120))); }
};

const ::testing::Environment* const kAwaitModelLoads = ::testing::AddGlobalTestEnvironment(new AwaitModelLoads);

}  // namespace
