#include "platform/imageio/HevcDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

namespace ovelmere::platform {
namespace {

// Above libheif's own decoders, which answer 100.
constexpr int kPriority = 120;

constexpr heif_error kOk{heif_error_Ok, heif_suberror_Unspecified, "Success"};

// A worker for every quarter megabyte of coded picture: a camera-size picture gets them all, a
// thumbnail or a 512-pixel tile of a gridded picture (decoded each by a decoder of its own) one.
constexpr size_t kCodedBytesPerWorker = 256 * 1024;

struct Decoder {
    de265_decoder_context* context = nullptr;
    size_t pushedBytes = 0;
    bool strict = false;  // colour codes outside libheif's tables fail the picture
};

const char* pluginName()
{
    return "libde265 HEVC decoder over several threads";
}

void initPlugin()
{
    de265_init();
}

void deinitPlugin()
{
    de265_free();
}

int supportsFormat(heif_compression_format format)
{
    return format == heif_compression_HEVC ? kPriority : 0;
}

heif_error newDecoder(void** decoder)
{
    auto made = std::make_unique<Decoder>();
    made->context = de265_new_decoder();
    if (!made->context)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Could not start the HEVC decoder"};
    *decoder = made.release();
    return kOk;
}

void freeDecoder(void* decoder)
{
    auto* owned = static_cast<Decoder*>(decoder);
    de265_free_decoder(owned->context);
    delete owned;
}

// libheif hands the picture's NAL units each behind a 4-byte big-endian length.
heif_error pushData(void* decoder, const void* data, size_t size)
{
    auto* owned = static_cast<Decoder*>(decoder);
    auto* context = owned->context;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, "The HEVC data ends inside a length"};
        const uint32_t length = (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
                                (uint32_t(bytes[at + 2]) << 8) | uint32_t(bytes[at + 3]);
        at += 4;
        if (length > size - at)
            return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, "The HEVC data ends inside a unit"};
        // A unit libde265 refuses as malformed (one of no bytes, say) is passed over, as
        // libheif's own decoder does; only running out of memory ends the picture.
        if (length > 0 &&
            de265_push_NAL(context, bytes + at, static_cast<int>(length), 0, nullptr) == DE265_ERROR_OUT_OF_MEMORY)
            return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "The HEVC decoder ran out of memory"};
        at += length;
    }
    owned->pushedBytes += size;
    return kOk;
}

// The decoded planes copied into a heif_image, with the colour description the stream carries.
heif_error copyPicture(const de265_image* picture, bool strict, heif_image** out)
{
    const bool mono = de265_get_chroma_format(picture) == de265_chroma_mono;
    heif_image* image = nullptr;
    if (heif_error error = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                                             mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                             static_cast<heif_chroma>(de265_get_chroma_format(picture)), &image);
        error.code != heif_error_Ok)
        return error;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> owned(image, heif_image_release);
    const int bits = de265_get_bits_per_pixel(picture, 0);
    constexpr heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int plane = 0; plane < (mono ? 1 : 3); ++plane) {
        if (de265_get_bits_per_pixel(picture, plane) != bits)
            return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion,
                    "Channels with different number of bits per pixel are not supported"};
        const int width = de265_get_image_width(picture, plane);
        const int height = de265_get_image_height(picture, plane);
        if (width <= 0 || height <= 0)
            return {heif_error_Decoder_plugin_error, heif_suberror_Invalid_image_size, "The HEVC picture has no size"};
        if (heif_error error = heif_image_add_plane(image, kChannels[plane], width, height, bits);
            error.code != heif_error_Ok)
            return error;
        int sourceStride = 0;
        const uint8_t* source = de265_get_image_plane(picture, plane, &sourceStride);
        int targetStride = 0;
        uint8_t* target = heif_image_get_plane(image, kChannels[plane], &targetStride);
        if (!source || !target)
            return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Cannot allocate memory for image plane"};
        const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>((bits + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(target + static_cast<size_t>(y) * static_cast<size_t>(targetStride),
                        source + static_cast<size_t>(y) * static_cast<size_t>(sourceStride), rowBytes);
    }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (!nclx)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Cannot allocate the colour description"};
    std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> ownedNclx(
        nclx, heif_nclx_color_profile_free);
    // A code outside libheif's tables leaves its default in place with a warning on the picture,
    // or fails it when decoding is strict, as libheif's own decoder does.
    for (const heif_error& set :
         {heif_nclx_color_profile_set_color_primaries(nclx, static_cast<uint16_t>(de265_get_image_colour_primaries(picture))),
          heif_nclx_color_profile_set_transfer_characteristics(
              nclx, static_cast<uint16_t>(de265_get_image_transfer_characteristics(picture))),
          heif_nclx_color_profile_set_matrix_coefficients(
              nclx, static_cast<uint16_t>(de265_get_image_matrix_coefficients(picture)))}) {
        if (set.code == heif_error_Ok)
            continue;
        if (strict)
            return set;
        heif_image_add_decoding_warning(image, set);
    }
    nclx->full_range_flag = static_cast<uint8_t>(de265_get_image_full_range_flag(picture) != 0);
    heif_image_set_nclx_color_profile(image, nclx);
    *out = owned.release();
    return kOk;
}

// Decodes every unit pushed; the last picture out is the answer. A stream that breaks off after
// a picture still answers that picture, as libheif's own decoder does.
heif_error decodeImage(void* decoder, heif_image** out)
{
    auto* owned = static_cast<Decoder*>(decoder);
    auto* context = owned->context;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> latest(nullptr, heif_image_release);
    const size_t workers = std::clamp<size_t>(owned->pushedBytes / kCodedBytesPerWorker, 1,
                                              static_cast<size_t>(hevcDecodeThreads()));
    de265_start_worker_threads(context, static_cast<int>(workers));
    de265_flush_data(context);
    const char* failure = "The HEVC data held no picture";
    int more = 0;
    do {
        more = 0;
        if (const de265_error error = de265_decode(context, &more); error != DE265_OK) {
            failure = de265_get_error_text(error);
            break;
        }
        if (const de265_image* picture = de265_get_next_picture(context)) {
            heif_image* copied = nullptr;
            const heif_error error = copyPicture(picture, owned->strict, &copied);
            de265_release_next_picture(context);
            if (error.code != heif_error_Ok)
                return error;
            latest.reset(copied);
        }
    } while (more);
    if (!latest)
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, failure};
    *out = latest.release();
    return kOk;
}

void setStrictDecoding(void* decoder, int strict)
{
    static_cast<Decoder*>(decoder)->strict = strict != 0;
}

const heif_decoder_plugin kPlugin{
    .plugin_api_version = 3,
    .get_plugin_name = pluginName,
    .init_plugin = initPlugin,
    .deinit_plugin = deinitPlugin,
    .does_support_format = supportsFormat,
    .new_decoder = newDecoder,
    .free_decoder = freeDecoder,
    .push_data = pushData,
    .decode_image = decodeImage,
    .set_strict_decoding = setStrictDecoding,
    .id_name = kThreadedHevcDecoderId,
};

}  // namespace

int hevcDecodeThreads()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 8);
}

bool registerThreadedHevcDecoder()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        // Without it libheif registers its own decoders on first use, unguarded.
        heif_init(nullptr);
        registered = heif_register_decoder_plugin(&kPlugin).code == heif_error_Ok;
    });
    return registered;
}

}  // namespace ovelmere::platform
