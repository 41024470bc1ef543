// Bodies of the file-name operations over the catalogue's own file-name rules.
#include "boundary/CoreOperationBodies.h"
#include "catalogue/FileName.h"

namespace ovelmere::core::api::bodies {

ImageKind classify_image_kind(std::string file_extension)
{
    return classifyExtension(file_extension);
}

ParsedFilename parse_filename(std::string file_name)
{
    return parseFilename(file_name);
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
