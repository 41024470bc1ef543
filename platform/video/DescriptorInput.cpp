/*
 * FFmpeg pulls a container's bytes through two callbacks that share a position kept in the object:
 * reading advances it, seeking sets it, and the descriptor's own offset plays no part. Opening
 * builds the buffer, then the I/O context around it, then the demuxer context on top. When a step
 * fails, the destructor frees what the members already hold.
 */
#include "platform/video/DescriptorInput.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace ovelmere::platform {
namespace {

constexpr int kBufferBytes = 64 * 1024;

}  // namespace

std::unique_ptr<DescriptorInput> DescriptorInput::open(int descriptor, const std::string& name, std::string& error)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "The descriptor is not of a regular file.";
        return nullptr;
    }
    std::unique_ptr<DescriptorInput> input(new DescriptorInput);
    input->m_descriptor = descriptor;
    input->m_size = int64_t(status.st_size);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (buffer)
        input->m_io = avio_alloc_context(buffer, kBufferBytes, 0, input.get(), readPacket, nullptr, seek);
    AVFormatContext* format = input->m_io ? avformat_alloc_context() : nullptr;
    if (!format) {
        // Without an I/O context the buffer has no owner yet; with one, the destructor frees both.
        if (!input->m_io)
            av_free(buffer);
        error = "Out of memory for the video reader.";
        return nullptr;
    }
    format->pb = input->m_io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure FFmpeg frees the context it was given.
    if (const int opened = avformat_open_input(&format, name.c_str(), nullptr, nullptr); opened < 0) {
        error = ffmpegErrorText(opened);
        return nullptr;
    }
    // Stored only after success: a failed open has already freed the context, and the destructor
    // must not close it again.
    input->m_format = format;
    return input;
}

DescriptorInput::~DescriptorInput()
{
    if (m_format)
        avformat_close_input(&m_format);  // leaves a custom AVIO context to its owner
    if (m_io) {
        av_freep(&m_io->buffer);  // FFmpeg may have replaced it; this is the current one
        avio_context_free(&m_io);
    }
}

int DescriptorInput::readPacket(void* opaque, uint8_t* buffer, int count)
{
    auto& input = *static_cast<DescriptorInput*>(opaque);
    if (count <= 0)
        return 0;
    while (true) {
        const ssize_t got = ::pread(input.m_descriptor, buffer, size_t(count), input.m_position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        // FFmpeg expects the end of the file as this code, not as a count of 0.
        if (got == 0)
            return AVERROR_EOF;
        input.m_position += got;
        return int(got);
    }
}

int64_t DescriptorInput::seek(void* opaque, int64_t offset, int whence)
{
    auto& input = *static_cast<DescriptorInput*>(opaque);
    int64_t target = offset;
    // AVSEEK_FORCE is a flag that may be added to the mode, so it is masked off before comparing.
    // AVSEEK_SIZE only asks for the size and leaves the position as it is.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return input.m_size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        target += input.m_position;
        break;
    case SEEK_END:
        // In a file of 1000 bytes, an offset of -128 from the end gives 872.
        target += input.m_size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Only a target before the start is refused; one past the end is kept, and the next read
    // reports the end of the file.
    if (target < 0)
        return AVERROR(EINVAL);
    input.m_position = target;
    return target;
}

std::string ffmpegErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace ovelmere::platform
