/*
 * Opens a video through a checked descriptor, seeks to a key frame at or before the wanted time
 * and decodes forward until a picture is no longer too early. That picture, or the last early one
 * if the track ends first, is scaled to packed RGB and returned with the turn that shows it
 * upright; the pixels themselves are not turned. Every failure comes back as text in the result,
 * and the owning pointers free the FFmpeg objects on each return.
 */
#include "platform/video/PosterFrame.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/files/ContentFile.h"
#include "platform/video/DescriptorInput.h"

namespace ovelmere::platform {
namespace {

// FFmpeg's free functions for contexts, frames and packets take the address of a pointer and null
// it; here that is the deleter's own copy.
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

std::string errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

PosterFrame scaled(const AVFrame& picture, int maxEdge)
{
    // The longer edge decides: 1920 x 1080 with a maxEdge of 512 scales by 0.2667 to 512 x 288.
    // The cap of 1.0 prevents enlarging, a maxEdge below 1 counts as 1, and a very flat picture
    // keeps at least one row or column.
    const double scale = std::min(1.0, double(std::max(maxEdge, 1)) / std::max(picture.width, picture.height));
    PosterFrame frame{.width = std::max(1, int(picture.width * scale + 0.5)),
                      .height = std::max(1, int(picture.height * scale + 0.5))};
    const std::unique_ptr<SwsContext, ScalerFree> scaler(
        sws_getContext(picture.width, picture.height, AVPixelFormat(picture.format), frame.width, frame.height,
                       AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
    // The empty rgb tells the caller that the conversion failed.
    if (!scaler)
        return {};
    frame.rgb.resize(size_t(frame.width) * size_t(frame.height) * 3);
    uint8_t* planes[4] = {frame.rgb.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {frame.width * 3, 0, 0, 0};
    sws_scale(scaler.get(), picture.data, picture.linesize, 0, picture.height, planes, strides);
    return frame;
}

}  // namespace

PosterFrameResult readPosterFrame(const std::filesystem::path& file, int maxEdge, double atSeconds)
{
    av_log_set_level(AV_LOG_QUIET);
    // Read through one descriptor opened as content: a FIFO or a link in the file's place
    // is refused at once instead of blocking the thumbnail lane.
    const ContentFile content = ContentFile::open(file);
    if (!content.ok())
        return {.error = "The file cannot be opened: " + content.failure() + "."};
    std::string openError;
    const std::unique_ptr<DescriptorInput> input =
        DescriptorInput::open(content.descriptor(), file.filename().string(), openError);
    if (!input)
        return {.error = openError};
    AVFormatContext* const format = input->format();
    if (const int error = avformat_find_stream_info(format, nullptr); error < 0)
        return {.error = errorText(error)};
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return {.error = "The file holds no video track that can be decoded."};
    const std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
    if (const int error = avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar); error < 0)
        return {.error = errorText(error)};
    if (const int error = avcodec_open2(codec.get(), decoder, nullptr); error < 0)
        return {.error = errorText(error)};

    const AVStream* track = format->streams[stream];
    int rotation = 0;
    if (const uint8_t* matrix = av_stream_get_side_data(track, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        // The matrix gives the counter-clockwise angle; pictures are turned clockwise to show.
        const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        // A counter-clockwise angle of -90 gives 1 quarter turn, so 90; an angle of 90 gives -1,
        // which the added 4 brings to 3, so 270. The angle is not a number when the matrix cannot
        // be inverted, and the rotation then stays 0.
        if (!std::isnan(counterClockwise))
            rotation = ((static_cast<int>(std::lround(-counterClockwise / 90.0)) % 4 + 4) % 4) * 90;
    }
    const double timeBase = av_q2d(track->time_base);
    if (atSeconds > 0 && timeBase > 0) {
        // Seeking counts in the track's own units: 2.5 seconds at a time base of 1/90000 is
        // 225000.
        const auto target = static_cast<int64_t>(atSeconds / timeBase);
        // Backward, because decoding must start at a key frame; the loop below passes over the
        // pictures before the wanted time. If the seek fails, reading simply goes on from where
        // the file stands.
        if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(codec.get());
    }
    const auto finished = [&](const AVFrame& chosen) -> PosterFrameResult {
        PosterFrame frame = scaled(chosen, maxEdge);
        if (frame.rgb.empty())
            return {.error = "The picture could not be converted."};
        frame.rotationDegrees = rotation;
        return {.frame = std::move(frame)};
    };

    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFree> picture(av_frame_alloc());
    const std::unique_ptr<AVFrame, FrameFree> earlier(av_frame_alloc());
    bool haveEarlier = false;
    bool draining = false;
    bool decoderMayHoldMore = false;  // ask for another picture before feeding it
    while (true) {
        if (!draining && !decoderMayHoldMore) {
            const int read = av_read_frame(format, packet.get());
            if (read < 0) {
                draining = true;
                // A null packet tells the decoder that no more input comes, so that it gives out
                // the pictures it still holds back for reordering.
                avcodec_send_packet(codec.get(), nullptr);
            } else {
                const bool ours = packet->stream_index == stream;
                // The decoder was emptied before this point, so it has room; a full one would
                // refuse the packet.
                if (ours)
                    avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
                if (!ours)
                    continue;
            }
        }
        const int received = avcodec_receive_frame(codec.get(), picture.get());
        decoderMayHoldMore = received == 0;
        if (received == 0) {
            const int64_t when = picture->best_effort_timestamp;
            // With a time base of 1/25 and a wanted time of 1 second, timestamp 24 (0.96 s) is
            // early and 25 is taken. The small tolerance keeps rounding from rejecting an exact
            // match, and a picture without a timestamp is never early.
            const bool early = atSeconds > 0 && when != AV_NOPTS_VALUE && timeBase > 0 &&
                               static_cast<double>(when) * timeBase + 1e-6 < atSeconds;
            if (!early)
                return finished(*picture);
            // The reference held from the previous round must be dropped before the frame takes a
            // new one. Only the latest early picture is kept, by sharing its buffers rather than
            // copying them.
            av_frame_unref(earlier.get());
            haveEarlier = av_frame_ref(earlier.get(), picture.get()) == 0;
            av_frame_unref(picture.get());
            continue;
        }
        // While draining, a request for more input also counts as the end, since there is none to
        // give and the loop would otherwise never finish.
        if (received == AVERROR_EOF || (draining && received == AVERROR(EAGAIN))) {
            if (haveEarlier)
                return finished(*earlier);
            return {.error = "The video track holds no picture."};
        }
        // Outside draining, EAGAIN only means that the decoder needs another packet, so the loop
        // goes round again.
        if (received != AVERROR(EAGAIN))
            return {.error = errorText(received)};
    }
}

}  // namespace ovelmere::platform
