#include "platform/imageio/HevcDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace ovelmere::platform {
namespace {

// Above libheif's own decoders, which answer 100.
constexpr int kPriority = 120;

constexpr heif_error kOk{heif_error_Ok, heif_suberror_Unspecified, "Success"};

// A worker for every quarter megabyte of coded picture: a camera-size picture gets them all, a
// thumbnail or a 512-pixel tile of a gridded picture (decoded each by a decoder of its own) one.
constexpr size_t kCodedBytesPerWorker = 256 * 1024;

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

struct Decoder {
    std::vector<uint8_t> stream;  // the units pushed, each behind a start code
    bool strict = false;          // colour codes outside libheif's tables fail the picture
};

using CodecContext = std::unique_ptr<AVCodecContext, decltype([](AVCodecContext* context) {
                                         avcodec_free_context(&context);
                                     })>;
using Frame = std::unique_ptr<AVFrame, decltype([](AVFrame* frame) { av_frame_free(&frame); })>;
using Packet = std::unique_ptr<AVPacket, decltype([](AVPacket* packet) { av_packet_free(&packet); })>;

const char* pluginName()
{
    return "FFmpeg HEVC decoder over several threads";
}

void initPlugin() {}

void deinitPlugin() {}

int supportsFormat(heif_compression_format format)
{
    return format == heif_compression_HEVC ? kPriority : 0;
}

heif_error newDecoder(void** decoder)
{
    *decoder = new Decoder;
    return kOk;
}

void freeDecoder(void* decoder)
{
    delete static_cast<Decoder*>(decoder);
}

heif_error outOfMemory()
{
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "The HEVC decoder ran out of memory"};
}

// libheif hands the picture's NAL units each behind a 4-byte big-endian length; the decoder
// reads them each behind a start code. A unit of no bytes is passed over, as libheif's own
// decoder does.
heif_error pushData(void* decoder, const void* data, size_t size)
{
    auto* owned = static_cast<Decoder*>(decoder);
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
        if (length > 0) {
            owned->stream.insert(owned->stream.end(), std::begin(kStartCode), std::end(kStartCode));
            owned->stream.insert(owned->stream.end(), bytes + at, bytes + at + length);
        }
        at += length;
    }
    return kOk;
}

// The frame's layout as libheif names it, or false for one it has no name for (packed or
// big-endian samples, chroma halved only across rows).
bool heifLayout(const AVFrame& frame, heif_chroma& chroma, int& bits)
{
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!layout || (layout->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                     AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA)))
        return false;
    bits = layout->comp[0].depth;
    for (int component = 0; component < layout->nb_components; ++component)
        if (layout->comp[component].depth != bits || layout->comp[component].plane != component ||
            layout->comp[component].step != (bits + 7) / 8)
            return false;
    if (layout->nb_components == 1) {
        chroma = heif_chroma_monochrome;
        return true;
    }
    if (layout->nb_components != 3)
        return false;
    if (layout->log2_chroma_w == 1 && layout->log2_chroma_h == 1)
        chroma = heif_chroma_420;
    else if (layout->log2_chroma_w == 1 && layout->log2_chroma_h == 0)
        chroma = heif_chroma_422;
    else if (layout->log2_chroma_w == 0 && layout->log2_chroma_h == 0)
        chroma = heif_chroma_444;
    else
        return false;
    return true;
}

// The decoded planes copied into a heif_image, with the colour description the stream carries.
heif_error copyPicture(const AVFrame& frame, bool strict, heif_image** out)
{
    heif_chroma chroma = heif_chroma_undefined;
    int bits = 0;
    if (!heifLayout(frame, chroma, bits))
        return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion,
                "The HEVC picture's sample layout is not supported"};
    if (frame.width <= 0 || frame.height <= 0)
        return {heif_error_Decoder_plugin_error, heif_suberror_Invalid_image_size, "The HEVC picture has no size"};
    const bool mono = chroma == heif_chroma_monochrome;
    heif_image* image = nullptr;
    if (heif_error error = heif_image_create(frame.width, frame.height,
                                             mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chroma, &image);
        error.code != heif_error_Ok)
        return error;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> owned(image, heif_image_release);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    constexpr heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int plane = 0; plane < (mono ? 1 : 3); ++plane) {
        const int width = plane == 0 ? frame.width : AV_CEIL_RSHIFT(frame.width, int(layout->log2_chroma_w));
        const int height = plane == 0 ? frame.height : AV_CEIL_RSHIFT(frame.height, int(layout->log2_chroma_h));
        if (heif_error error = heif_image_add_plane(image, kChannels[plane], width, height, bits);
            error.code != heif_error_Ok)
            return error;
        int targetStride = 0;
        uint8_t* target = heif_image_get_plane(image, kChannels[plane], &targetStride);
        const uint8_t* source = frame.data[plane];
        if (!source || !target || frame.linesize[plane] <= 0)
            return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Cannot allocate memory for image plane"};
        const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>((bits + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(target + static_cast<size_t>(y) * static_cast<size_t>(targetStride),
                        source + static_cast<size_t>(y) * static_cast<size_t>(frame.linesize[plane]), rowBytes);
    }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (!nclx)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Cannot allocate the colour description"};
    std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> ownedNclx(
        nclx, heif_nclx_color_profile_free);
    // The decoder gives the stream's codes as they stand (ISO/IEC 23091-2, as libheif's tables).
    // A code outside libheif's tables leaves its default in place with a warning on the picture,
    // or fails it when decoding is strict, as libheif's own decoder does.
    for (const heif_error& set :
         {heif_nclx_color_profile_set_color_primaries(nclx, static_cast<uint16_t>(frame.color_primaries)),
          heif_nclx_color_profile_set_transfer_characteristics(nclx, static_cast<uint16_t>(frame.color_trc)),
          heif_nclx_color_profile_set_matrix_coefficients(nclx, static_cast<uint16_t>(frame.colorspace))}) {
        if (set.code == heif_error_Ok)
            continue;
        if (strict)
            return set;
        heif_image_add_decoding_warning(image, set);
    }
    nclx->full_range_flag = static_cast<uint8_t>(frame.color_range == AVCOL_RANGE_JPEG);
    heif_image_set_nclx_color_profile(image, nclx);
    *out = owned.release();
    return kOk;
}

// Decodes every unit pushed; the last picture out is the answer. A stream that breaks off after
// a picture still answers that picture, as libheif's own decoder does. The decoder and its
// frames are freed before libheif converts the picture, so they never stand beside that copy.
heif_error decodeImage(void* decoder, heif_image** out)
{
    auto* owned = static_cast<Decoder*>(decoder);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec)
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "FFmpeg has no HEVC decoder"};
    CodecContext context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet)
        return outOfMemory();
    const size_t workers = std::clamp<size_t>(owned->stream.size() / kCodedBytesPerWorker, 1,
                                              static_cast<size_t>(hevcDecodeThreads()));
    // Slices and wavefront rows of one picture are shared out; frame threads would only hold
    // more pictures for a stream of one.
    context->thread_count = static_cast<int>(workers);
    context->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "Could not start the HEVC decoder"};
    if (owned->stream.size() > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "The HEVC data is too large"};
    if (!owned->stream.empty()) {
        if (av_new_packet(packet.get(), static_cast<int>(owned->stream.size())) < 0)
            return outOfMemory();
        std::memcpy(packet->data, owned->stream.data(), owned->stream.size());
        std::vector<uint8_t>().swap(owned->stream);
        // A unit the decoder refuses as malformed is passed over; only running out of memory
        // ends the picture.
        if (avcodec_send_packet(context.get(), packet.get()) == AVERROR(ENOMEM))
            return outOfMemory();
        packet.reset();
    }
    if (avcodec_send_packet(context.get(), nullptr) == AVERROR(ENOMEM))
        return outOfMemory();
    Frame latest;
    for (;;) {
        const int received = avcodec_receive_frame(context.get(), frame.get());
        if (received == AVERROR(ENOMEM))
            return outOfMemory();
        if (received < 0)
            break;
        latest.reset(av_frame_alloc());
        if (!latest)
            return outOfMemory();
        av_frame_move_ref(latest.get(), frame.get());
    }
    if (!latest)
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "The HEVC data held no picture"};
    // The frame holds its planes by reference, so the decoder can go first.
    context.reset();
    return copyPicture(*latest, owned->strict, out);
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
        // A damaged picture is reported through libheif's error, not FFmpeg's log on the
        // terminal; the video code quiets it the same way.
        av_log_set_level(AV_LOG_QUIET);
        // Without it libheif registers its own decoders on first use, unguarded.
        heif_init(nullptr);
        registered = heif_register_decoder_plugin(&kPlugin).code == heif_error_Ok;
    });
    return registered;
}

}  // namespace ovelmere::platform
