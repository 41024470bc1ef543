// Bodies of the file-name operations over the catalogue's own file-name rules.
#include "boundary/CoreOperationBodies.h"
#include "catalogue/FileName.h"

namespace ovelmere::core::api::bodies {

namespace {

// The catalogue numbers kinds from 0, the boundary from 1, in the same order.
ImageKind boundaryKind(core::ImageKind kind)
{
    return static_cast<ImageKind>(static_cast<int32_t>(kind) + 1);
}

}  // namespace

ImageKind classify_image_kind(std::string file_extension)
{
    return boundaryKind(classifyExtension(file_extension));
}

ParsedFilename parse_filename(std::string file_name)
{
    core::ParsedFilename parsed = parseFilename(file_name);
    return {.stem = std::move(parsed.stem),
            .extensionLower = std::move(parsed.extensionLower),
            .kind = boundaryKind(parsed.kind)};
}

std::vector<std::string> get_jpeg_extensions()
{
    return jpegExtensions();
}

std::vector<std::string> get_raw_extensions()
{
    return rawExtensions();
}

}  // namespace ovelmere::core::api::bodies
