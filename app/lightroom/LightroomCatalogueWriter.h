#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The catalogue writes of a catalog import, each one core operation. Tests wrap it to watch the
// slices go by or to answer for the core.
class LightroomCatalogueWriter {
public:
    virtual ~LightroomCatalogueWriter() = default;
    virtual QCoro::Task<coreapi::MergeChunkResult> mergeRecords(std::vector<coreapi::ImageMetadata> records);
    virtual QCoro::Task<void> assignKeyword(std::vector<int64_t> ids, std::vector<std::string> path);
    virtual QCoro::Task<void> applyColorLabel(std::vector<int64_t> ids, std::string label);
    // The number of catalogue rows changed.
    virtual QCoro::Task<uint64_t> addCollectionLabels(std::vector<int64_t> ids, std::vector<std::string> labels);
    virtual QCoro::Task<bool> verify(std::vector<int64_t> ids, std::vector<std::string> labels,
                                     coreapi::LibraryAssignmentKind kind);
};

}  // namespace ovelmere
