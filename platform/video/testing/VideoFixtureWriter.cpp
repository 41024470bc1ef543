/*
 * Makes small movie files for tests, either by encoding synthetic pictures and sound through
 * FFmpeg or by assembling QuickTime boxes byte by byte. On the encoding path the streams, encoders
 * and metadata are set up first, then the header is written, then pictures, sound and trailer; the
 * muxer depends on that order. Both media feed frames through one drain routine, which moves
 * finished packets into the muxer. FFmpeg error codes become exceptions, and writeVideoFixture
 * catches them just long enough to release the file and the format context.
 */
#include "platform/video/testing/VideoFixtureWriter.h"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace ovelmere::testing {
namespace {

// FFmpeg reports failure as a negative code; zero and positive results pass.
void check(int result, const char* what)
{
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
}

// Owns the codec context but not the stream, which belongs to the format context. The destructor
// copes with a null context, so an audio encoder that was never opened needs no special case. Pass
// it by reference, since a copy would free the same context twice.
struct Encoder {
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

void drain(AVFormatContext* format, Encoder& encoder, AVFrame* frame)
{
    // A null frame puts the encoder into flushing mode, after which it accepts no more frames.
    check(avcodec_send_frame(encoder.context, frame), "sending a frame");
    AVPacket* packet = av_packet_alloc();
    while (true) {
        const int result = avcodec_receive_packet(encoder.context, packet);
        // EAGAIN means the encoder wants another frame before it can give a packet; EOF means a
        // flush has finished. Both end the loop normally.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        check(result, "encoding");
        // Writing the header may change the stream's time base, so timestamps are converted here.
        // Picture 12 at 1/24 is half a second, which would be 6144 in a time base of 1/12288.
        av_packet_rescale_ts(packet, encoder.context->time_base, encoder.stream->time_base);
        packet->stream_index = encoder.stream->index;
        // This call takes over the packet's data and leaves the packet blank, which is why the
        // same one can be filled again.
        check(av_interleaved_write_frame(format, packet), "writing a packet");
    }
    av_packet_free(&packet);
}

void openVideo(AVFormatContext* format, Encoder& encoder, const VideoFixture& fixture)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        throw std::runtime_error("no MPEG-4 encoder");
    encoder.stream = avformat_new_stream(format, nullptr);
    encoder.context = avcodec_alloc_context3(codec);
    encoder.context->width = fixture.width;
    encoder.context->height = fixture.height;
    encoder.context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per picture, so a picture's index can serve directly as its timestamp.
    encoder.context->time_base = {1, fixture.framesPerSecond};
    encoder.context->framerate = {fixture.framesPerSecond, 1};
    encoder.context->bit_rate = 400000;
    encoder.context->gop_size = 12;
    encoder.context->color_primaries = AVCOL_PRI_BT709;
    encoder.context->color_trc = AVCOL_TRC_BT709;
    encoder.context->colorspace = AVCOL_SPC_BT709;
    encoder.context->color_range = AVCOL_RANGE_MPEG;
    // Containers with this flag keep codec headers once in the file's header instead of in the
    // packets. The encoder must know before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(encoder.context, codec, nullptr), "opening the video encoder");
    // Copied only after opening, because the encoder produces its extradata while opening.
    check(avcodec_parameters_from_context(encoder.stream->codecpar, encoder.context), "video parameters");
    encoder.stream->time_base = encoder.context->time_base;
    encoder.stream->avg_frame_rate = encoder.context->framerate;
    // The stream owns the matrix memory. It has to be attached before the header is written, and
    // without a rotation none is attached at all.
    if (fixture.rotationDegrees) {
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(encoder.stream, AV_PKT_DATA_DISPLAYMATRIX,
                                                                         9 * sizeof(int32_t)));
        // Stored as the track header's transform: a = cos, b = sin of the clockwise turn.
        av_display_rotation_set(matrix, double(*fixture.rotationDegrees));
    }
}

void openAudio(AVFormatContext* format, Encoder& encoder)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        throw std::runtime_error("no AAC encoder");
    encoder.stream = avformat_new_stream(format, nullptr);
    encoder.context = avcodec_alloc_context3(codec);
    // FFmpeg's AAC encoder takes planar float samples, one plane per channel; writeSound fills its
    // frames accordingly.
    encoder.context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder.context->sample_rate = 44100;
    encoder.context->bit_rate = 64000;
    av_channel_layout_default(&encoder.context->ch_layout, 2);
    // One tick per sample, so timestamps are running sample counts.
    encoder.context->time_base = {1, 44100};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(encoder.context, codec, nullptr), "opening the audio encoder");
    check(avcodec_parameters_from_context(encoder.stream->codecpar, encoder.context), "audio parameters");
    encoder.stream->time_base = encoder.context->time_base;
}

void writePictures(AVFormatContext* format, Encoder& video, const VideoFixture& fixture)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = fixture.width;
    frame->height = fixture.height;
    check(av_frame_get_buffer(frame, 0), "picture buffer");
    for (int index = 0; index < fixture.frames; ++index) {
        // The encoder may still hold a reference to the previous picture's buffer. This gives the
        // frame a private one when needed, so that drawing does not alter a picture already sent.
        check(av_frame_make_writable(frame), "writable picture");
        // Rows are stepped by linesize, which can be wider than the picture. The brightness wraps
        // at 256: x = 95, y = 63 in picture 0 gives 348, stored as 92. The index term makes each
        // picture differ from the one before.
        for (int y = 0; y < fixture.height; ++y)
            for (int x = 0; x < fixture.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t(x * 3 + y + index * 8);
        // In 4:2:0 both colour planes have half the width and height: 32 by 24 for a 64 by 48
        // picture.
        for (int y = 0; y < fixture.height / 2; ++y)
            for (int x = 0; x < fixture.width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + y + index);
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + x + index * 2);
            }
        frame->pts = index;
        drain(format, video, frame);
    }
    // Flushing brings out packets the encoder was still holding; without it the last pictures
    // could be missing.
    drain(format, video, nullptr);
    av_frame_free(&frame);
}

void writeSound(AVFormatContext* format, Encoder& audio, double seconds)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    // The frame size is known only once the encoder has been opened.
    frame->nb_samples = audio.context->frame_size;
    frame->sample_rate = audio.context->sample_rate;
    check(av_channel_layout_copy(&frame->ch_layout, &audio.context->ch_layout), "channel layout");
    check(av_frame_get_buffer(frame, 0), "sound buffer");
    const int64_t total = int64_t(seconds * audio.context->sample_rate);
    // Whole frames are written, so the sound may run slightly past the pictures: half a second is
    // 22050 samples, which takes 22 frames of 1024, or 22528 samples.
    for (int64_t written = 0; written < total; written += frame->nb_samples) {
        check(av_frame_make_writable(frame), "writable sound");
        for (int channel = 0; channel < 2; ++channel) {
            auto* samples = reinterpret_cast<float*>(frame->data[channel]);
            // A sawtooth repeating every 100 samples, 441 Hz at this rate, between -0.1 and about
            // 0.1. Counting from the running total keeps it continuous across frames.
            for (int i = 0; i < frame->nb_samples; ++i)
                samples[i] = float(((written + i) % 100) / 100.0 - 0.5) * 0.2f;
        }
        frame->pts = written;
        drain(format, audio, frame);
    }
    drain(format, audio, nullptr);
    av_frame_free(&frame);
}

void appendBigEndian(std::vector<uint8_t>& bytes, uint32_t value, int count = 4)
{
    // The top byte goes first: 0x0100 with a count of 2 appends 01 00.
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

void appendBoxHeader(std::vector<uint8_t>& bytes, uint32_t size, const char (&type)[5])
{
    // A box's size includes these eight header bytes. The insert below stops after four
    // characters, which leaves out the literal's terminating zero.
    appendBigEndian(bytes, size);
    bytes.insert(bytes.end(), type, type + 4);
}

}  // namespace

void writeTracklessMovie(const std::filesystem::path& path, uint32_t durationMs)
{
    std::vector<uint8_t> bytes;
    // 20 is the 8-byte header plus brand, minor version and one compatible brand, 4 bytes each.
    appendBoxHeader(bytes, 20, "ftyp");
    bytes.insert(bytes.end(), {'q', 't', ' ', ' '});
    appendBigEndian(bytes, 0x200);
    bytes.insert(bytes.end(), {'q', 't', ' ', ' '});
    appendBoxHeader(bytes, 8 + 108, "moov");
    // 108 is the 8-byte header plus 100 bytes of fields. Any change to the fields below must be
    // matched here and in the enclosing box, whose size adds its own 8.
    appendBoxHeader(bytes, 108, "mvhd");
    appendBigEndian(bytes, 0);           // version 0, no flags
    appendBigEndian(bytes, 0);           // creation time
    appendBigEndian(bytes, 0);           // modification time
    // With 1000 units per second the duration field is in milliseconds: 2500 reads as 2.5 seconds.
    appendBigEndian(bytes, 1000);        // time scale
    appendBigEndian(bytes, durationMs);
    appendBigEndian(bytes, 0x00010000);  // rate 1.0
    appendBigEndian(bytes, 0x0100, 2);   // volume 1.0
    bytes.insert(bytes.end(), 10, 0);    // reserved
    // The diagonal's first two entries are 16.16 fixed point, but the last is 2.30, so 0x40000000
    // is also 1.0.
    for (const uint32_t entry : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        appendBigEndian(bytes, entry);   // identity matrix
    bytes.insert(bytes.end(), 24, 0);    // preview, poster and selection times
    appendBigEndian(bytes, 1);           // next track ID
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing before the check brings out write errors that buffering would hide, and a failed
    // open shows up here too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

void writeVideoFixture(const std::filesystem::path& path, const VideoFixture& fixture)
{
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* format = nullptr;
    check(avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()), "choosing the container");
    // Declared outside the try block so both outlive the format context. By the time they are
    // destroyed their stream pointers are stale, but the destructor touches only the codec
    // context.
    Encoder video;
    Encoder audio;
    try {
        openVideo(format, video, fixture);
        if (fixture.withAudio)
            openAudio(format, audio);
        if (fixture.creationTime)
            av_dict_set(&format->metadata, "creation_time", fixture.creationTime->c_str(), 0);
        if (fixture.location)
            av_dict_set(&format->metadata, "location", fixture.location->c_str(), 0);
        check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "opening the file");
        check(avformat_write_header(format, nullptr), "writing the header");
        // All pictures are sent before any sound; the interleaving writer holds packets back and
        // orders the two streams by time.
        writePictures(format, video, fixture);
        if (fixture.withAudio)
            writeSound(format, audio, double(fixture.frames) / fixture.framesPerSecond);
        // The MP4 and MOV muxers write the index of samples here by default, so a file without its
        // trailer cannot be read.
        check(av_write_trailer(format), "writing the trailer");
    } catch (...) {
        // Freeing the format context does not close the file, so it is closed first. The handle is
        // still null if the failure came before the file was opened.
        if (format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
        throw;
    }
    avio_closep(&format->pb);
    avformat_free_context(format);
}

}  // namespace ovelmere::testing
