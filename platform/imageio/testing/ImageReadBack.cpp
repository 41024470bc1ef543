/*
 * Reads an image file twice, pixels through libvips and then metadata through exiv2, into one
 * value that tests can compare.
 */
#include "platform/imageio/testing/ImageReadBack.h"

#include <algorithm>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "platform/imageio/VipsRuntime.h"

namespace ovelmere::testing {

namespace {

template <typename Data>
void listEntries(const Data& data, std::vector<std::string>& lines)
{
    for (const auto& datum : data)
        lines.push_back(datum.key() + " " + std::to_string(datum.typeId()) + " " + datum.toString());
}

}  // namespace

// When libvips cannot start or decode the file, the result equals a default ImageReadBack and no
// metadata is read.
ImageReadBack readBack(const std::filesystem::path& file)
{
    ImageReadBack read;
    if (!platform::ensureVipsStarted())
        return read;
    try {
        const vips::VImage image = vips::VImage::new_from_file(file.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        read.width = image.width();
        read.height = image.height();
        read.bands = image.bands();
        size_t size = 0;
        void* pixels = image.write_to_memory(&size);
        read.pixels.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
        // libvips allocates the buffer with GLib, so it is copied and released with g_free.
        g_free(pixels);
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
    try {
        auto image = Exiv2::ImageFactory::open(file.string());
        image->readMetadata();
        listEntries(image->exifData(), read.metadata);
        listEntries(image->iptcData(), read.metadata);
        listEntries(image->xmpData(), read.metadata);
        // Sorting keeps a comparison from depending on the order in which entries are stored.
        std::sort(read.metadata.begin(), read.metadata.end());
        if (const Exiv2::DataBuf* profile = image->iccProfile(); profile && profile->size_ > 0)
            read.iccProfile.assign(profile->pData_, profile->pData_ + profile->size_);
    } catch (const Exiv2::AnyError&) {
        // Replaces entries listed before the failure, so a partial list never passes for a whole
        // one; the pixels stay.
        read.metadata = {"unreadable"};
    }
    return read;
}

}  // namespace ovelmere::testing
