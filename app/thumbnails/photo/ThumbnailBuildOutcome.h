#pragma once

namespace ovelmere {

// What one photo's build came to. The order is the outcomes' numbering.
enum class ThumbnailBuildOutcome {
    built,
    cachedAlready,
    cloudSkip,
    openFailed,
    decodeFailed,
    writeFailed,
    cancelled,
    setAside,
    needsFullDecode,
};

}  // namespace ovelmere
