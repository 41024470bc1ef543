#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// What a photo's marks say to a screen reader, as the tile and the detail panel paint them:
// its flag, colour label and stars ("Picked, red label, 3 stars"); empty when it has none.
QString photoMarksDescription(const std::optional<std::string>& flag, const std::optional<std::string>& colorLabel,
                              std::optional<uint8_t> rating);
QString galleryTileMarksDescription(const coreapi::ImageRecord& record);

// What the stack pill says: "Stack of 3" for a tile standing for three photos; empty below two,
// where the tile shows no pill.
QString galleryStackDescription(uint32_t count);

}  // namespace ovelmere
