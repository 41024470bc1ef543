/*
 * Answers questions about type identifiers from the shared table of file kinds, supplemented by a
 * few RAW identifiers listed here.
 */
#include "platform/imageio/ImagePropertyTypes.h"

#include <array>
#include <utility>

#include "platform/imageio/ImageFileKinds.h"

namespace ovelmere::platform {
namespace {

// Camera RAW types that no extension declares first but that the reader knows.
constexpr std::array<std::string_view, 5> kOtherCameraRawTypes{
    "com.olympus.or-raw-image", "com.olympus.sr-raw-image", "com.leica.raw-image", kGenericCameraRawType,
    "com.sigma.raw-image"};

}  // namespace

std::optional<std::string> declaredImageType(std::string_view extension)
{
    const ImageFileType* row = imageFileType(extension);
    // A row may lack an identifier; that counts as undeclared, so an empty string is never
    // returned.
    if (!row || row->typeIdentifier.empty())
        return std::nullopt;
    return std::string(row->typeIdentifier);
}

bool conformsToCameraRaw(std::string_view type)
{
    for (const ImageFileType& row : imageFileTypes()) {
        // The first row with this identifier settles the answer, even when it is no; the list
        // below serves only types without a row.
        if (row.typeIdentifier == type)
            return isCameraRawKind(row.kind);
    }
    for (std::string_view other : kOtherCameraRawTypes) {
        if (other == type)
            return true;
    }
    return false;
}

const std::set<std::string, std::less<>>& readableImageTypes()
{
    // Built once, on the first call, even when threads race to it; later calls return the same
    // set.
    static const std::set<std::string, std::less<>> types = [] {
        std::set<std::string, std::less<>> readable;
        for (const ImageFileType& row : imageFileTypes()) {
            if (row.propertiesReadable && !row.typeIdentifier.empty())
                readable.insert(std::string(row.typeIdentifier));
        }
        // The generic type and com.sigma.raw-image are not added here: they are readable only
        // through a table row.
        readable.insert("com.olympus.or-raw-image");
        readable.insert("com.olympus.sr-raw-image");
        readable.insert("com.leica.raw-image");
        return readable;
    }();
    return types;
}

}  // namespace ovelmere::platform
