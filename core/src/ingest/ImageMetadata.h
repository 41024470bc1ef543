#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

// The ingest record of one photo or video file, as the scan and import services read it.
// Fields in declaration order; every field but the path, size, name, the two file times and
// isVideo is optional. externalSourceId and expectedImageId are carried for other writers;
// the ingest statements do not write them.
using api::ImageMetadata;

}  // namespace ovelmere::core
