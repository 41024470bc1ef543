#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/imageio/PropertyDictionary.h"
#include "platform/imageio/PropertyInput.h"

namespace ovelmere::platform {

// One image file opened for its properties, in place of the image framework's image
// source: it knows the file's type from its content (a type hint only tells RAW kinds
// apart) and reads the first image's property dictionary. Reaches the file only through
// the PropertyInput, which must outlive it. One thread at a time.
class ImagePropertySource {
public:
    // Nothing when the content is no image format the reader knows.
    static std::unique_ptr<ImagePropertySource> create(PropertyInput& input,
                                                       const std::optional<std::string>& typeHint);
    ~ImagePropertySource();

    // The type identifier of the file's format, for example "public.jpeg".
    const std::string& type() const { return m_type; }

    // The first image's properties: pixel size, depth and colour model at the top level
    // and the {TIFF}, {Exif}, {GPS} and {IPTC} groups the file has. Nothing when the
    // image's structure cannot be read.
    std::optional<PropertyDictionary> copyProperties();

    enum class Format { jpeg, png, tiff, heif, raw, gif, webp, bmp, psd };

private:
    struct RawFacts;
    ImagePropertySource(PropertyInput& input, Format format, std::string type);

    std::optional<PropertyDictionary> jpegProperties();
    std::optional<PropertyDictionary> pngProperties();
    std::optional<PropertyDictionary> tiffProperties();
    std::optional<PropertyDictionary> heifProperties();
    std::optional<PropertyDictionary> rawProperties();
    std::optional<PropertyDictionary> gifProperties();
    std::optional<PropertyDictionary> webpProperties();
    std::optional<PropertyDictionary> bmpProperties();
    std::optional<PropertyDictionary> psdProperties();

    PropertyInput& m_input;
    Format m_format;
    std::string m_type;
    std::vector<uint8_t> m_whole{};
    std::unique_ptr<RawFacts> m_raw{};
};

}  // namespace ovelmere::platform
