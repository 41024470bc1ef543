#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

// A confirmed film negative among the photos of one folder, which the roll check treats as
// the frames of one film roll.
struct NegativeRollFrame {
    int64_t id = 0;
    std::string directoryPath{};
    std::string filePath{};
    std::optional<std::string> fileStem{};
    std::optional<std::string> imageKind{};
    std::optional<std::string> captureDatetime{};
    double negativeConfidence = 0;
    std::optional<std::string> negativeKind{};
    std::optional<std::string> negativeSignals{};
};

struct NegativeRollFramePage {
    std::vector<NegativeRollFrame> frames{};
    bool queryOk = false;
    std::optional<std::string> queryError{};
};

// Most distinct seeds one call reads.
inline constexpr size_t kNegativeRollSeedCap = 5000;

// The confirmed negatives of detector version `detectorVersion` with a confidence of at least
// `minimumConfidence` in the folders of the seeds, seeds included, by id. Each folder is read
// once; a folder read that loses rows fails the whole page, so no check sees a partial roll.
NegativeRollFramePage negativeRollFrames(Connection& connection, std::vector<int64_t> seedIds,
                                         const std::string& detectorVersion, double minimumConfidence);

}  // namespace ovelmere::core
