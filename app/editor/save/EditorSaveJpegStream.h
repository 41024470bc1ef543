#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Stages/RenderCacheKeys.h"
#include "app/editor/save/EditorSaveTypes.h"

namespace ovelmere {

struct StreamedJpegSave {
    // The whole file writeSavedJpeg writes of the render, made while the photo was read.
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg{};
    // Else the photo as decodeRAWDisplayImage reads it, for the render; none when neither was made
    // (the save then reads the photo as it otherwise does).
    editing::ImageHandle decoded{};
};

// A full-size JPEG save whose render is `stages` applied to each pixel on its own (see
// perPixelRenderStages), read, rendered and encoded in one go: as the decode completes rows from
// the top, the strip encoder's workers render and narrow them and encode their strips into
// memory, so the decode, the render and the encode overlap. The file is the one writeSavedJpeg
// writes of buildRenderPipeline's image of decodeRAWDisplayImage's image. For a photo larger than
// the choice's long edge, or one the writer would not encode in strips, the file is not made and
// the decoded image is given; for a photo not read straight into the engine's image (or not read
// at all), neither. Runs on the loader's decode pool.
std::future<StreamedJpegSave> encodeSaveJpegWhileDecoding(std::filesystem::path source, std::vector<editing::PixelStage> stages,
                                                          EditorSaveChoice choice);

}  // namespace ovelmere
