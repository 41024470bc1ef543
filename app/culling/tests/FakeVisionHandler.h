#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <string>

#include "platform/vision/VisionRequests.h"

namespace ovelmere::testing {

// Answers every call with fixed results; requests named in `failing` fail when asked, alone or
// in a batch (a batch with any failing request fails as a whole).
class FakeVisionHandler : public platform::VisionRequestHandler {
public:
    platform::VisionResults results{};
    std::set<platform::VisionRequestKind> failing{};
    std::string errorText = "The analysis service is not available.";
    std::atomic<int> calls = 0;

    platform::VisionPerformResult perform(const platform::RgbImageView&,
                                          std::span<const platform::VisionRequestKind> requests) override
    {
        ++calls;
        platform::VisionPerformResult performed{.results = results};
        for (auto kind : requests)
            if (failing.contains(kind))
                performed.error = errorText;
        return performed;
    }
};

}  // namespace ovelmere::testing
