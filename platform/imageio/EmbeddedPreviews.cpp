/*
 * Finds a file's largest embedded preview by sending it to one of three readers, chosen by
 * extension. The HEIF path decodes a thumbnail into an RGBA bitmap, while the exiv2 path hands
 * back the preview's stored bytes undecoded with its dimensions. Failures the libraries report
 * come back as error text in the result.
 */
#include "platform/imageio/EmbeddedPreviews.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include "platform/imageio/HevcDecoder.h"
#include "platform/imageio/ImageFileKinds.h"

namespace ovelmere::platform {

namespace {

std::string lowercaseExtension(const std::filesystem::path& file)
{
    // The extension comes with its leading dot, which is dropped: ".HEIC" becomes "heic". The
    // lambda takes unsigned char because tolower is undefined for negative char values.
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isRawExtension(const std::string& extension)
{
    // An extension missing from the table gives null and counts as not RAW.
    const ImageFileType* type = imageFileType(extension);
    return type && type->reader == PixelReader::libraw;
}

EmbeddedPreviewResult heifThumbnail(const std::filesystem::path& file)
{
    // Sets libheif up before thumbnail builds read many HEIF files at once.
    registerThreadedHevcDecoder();
    // The owning pointers here free everything on each early return. They are destroyed in reverse
    // order, so the decoded image and the handles go before the context they came from.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (heif_error error = heif_context_read_from_file(context.get(), file.c_str(), nullptr); error.code != heif_error_Ok)
        return {.error = error.message};
    heif_image_handle* primary = nullptr;
    if (heif_error error = heif_context_get_primary_image_handle(context.get(), &primary); error.code != heif_error_Ok)
        return {.error = error.message};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> primaryHandle(primary, heif_image_handle_release);
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count < 1)
        return {.error = "the file holds no thumbnail image"};
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    // Until the loop ends, best is a raw handle owned by hand: a candidate that wins replaces and
    // releases the former best, and one that loses is released at once.
    heif_image_handle* best = nullptr;
    int bestEdge = 0;
    for (heif_item_id id : ids) {
        heif_image_handle* candidate = nullptr;
        // One unreadable thumbnail is skipped so that the others can still be used.
        if (heif_image_handle_get_thumbnail(primary, id, &candidate).code != heif_error_Ok)
            continue;
        // Size is judged by the longer edge, so 320 × 240 beats 256 × 256. On a tie the earlier
        // thumbnail stays, and one with no extent can never win because bestEdge starts at 0.
        const int edge = std::max(heif_image_handle_get_width(candidate), heif_image_handle_get_height(candidate));
        if (edge > bestEdge) {
            if (best)
                heif_image_handle_release(best);
            best = candidate;
            bestEdge = edge;
        } else {
            heif_image_handle_release(candidate);
        }
    }
    if (!best)
        return {.error = "the thumbnail image could not be read"};
    // Ownership of the winner passes to a smart pointer before the decode, which can return early.
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> thumbnail(best, heif_image_handle_release);
    heif_image* decoded = nullptr;
    if (heif_error error = heif_decode_image(best, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
        error.code != heif_error_Ok)
        return {.error = error.message};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(decoded, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0)
        return {.error = "the thumbnail image has no pixels"};
    RasterImage bitmap = RasterImage::make(width, height, PixelType::uint8);
    // Rows are copied one by one because libheif may pad them: its stride can be larger than the
    // bitmap's rowBytes.
    for (int y = 0; y < height; ++y)
        std::copy_n(plane + static_cast<size_t>(y) * static_cast<size_t>(stride), bitmap.rowBytes(),
                    bitmap.bytes.data() + static_cast<size_t>(y) * bitmap.rowBytes());
    return {.preview = EmbeddedPreview{.bitmap = std::move(bitmap), .width = width, .height = height}};
}

EmbeddedPreviewResult exifPreview(const std::filesystem::path& file)
{
    static std::once_flag once;
    // The XMP parser must be set up once before threads use it; reading metadata would otherwise
    // set it up lazily from each of them.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
    try {
        auto image = Exiv2::ImageFactory::open(file.string());
        image->readMetadata();
        Exiv2::PreviewManager previews(*image);
        const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
        if (list.empty())
            return {.error = "the file holds no embedded preview"};
        // The area is computed in 64 bits, since the product of two 32-bit sides could wrap and
        // make a huge preview look small.
        const auto largest = std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return static_cast<uint64_t>(a.width_) * a.height_ < static_cast<uint64_t>(b.width_) * b.height_;
        });
        const Exiv2::PreviewImage preview = previews.getPreviewImage(*largest);
        EmbeddedPreview result{.width = static_cast<int>(preview.width()), .height = static_cast<int>(preview.height())};
        // The bytes are copied out because the preview object that owns them ends with this scope.
        result.jpegData.assign(preview.pData(), preview.pData() + preview.size());
        return {.preview = std::move(result)};
    } catch (const Exiv2::AnyError& error) {
        return {.error = error.what()};
    }
}

}  // namespace

EmbeddedPreviewResult largestEmbeddedPreview(const std::filesystem::path& file)
{
    // The choice rests on the name alone, not on the content. Lowercasing first lets "HEIC" and
    // "heic" take the same path, and names matching neither test go to exiv2, which detects the
    // format from the bytes.
    const std::string extension = lowercaseExtension(file);
    if (isRawExtension(extension))
        return rawEmbeddedPreview(file);
    if (extension == "heic" || extension == "heif" || extension == "hif" || extension == "avif")
        return heifThumbnail(file);
    return exifPreview(file);
}

}  // namespace ovelmere::platform
