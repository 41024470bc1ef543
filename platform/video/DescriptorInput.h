#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ovelmere::platform {

// A demuxer context that reads an open descriptor of a regular file with pread, never
// the path: what was opened and checked is what is read, and its file offset is left
// alone. Does not own the descriptor, which must outlive it. Not movable: the demuxers
// hold its address.
class DescriptorInput {
public:
    // Opens the container; `name` only hints its kind by the extension. Nothing, with the
    // reason in `error`, when the descriptor is not of a regular file or no demuxer takes it.
    static std::unique_ptr<DescriptorInput> open(int descriptor, const std::string& name, std::string& error);

    ~DescriptorInput();
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

    AVFormatContext* format() const { return m_format; }

private:
    DescriptorInput() = default;
    static int readPacket(void* opaque, uint8_t* buffer, int count);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    int m_descriptor = -1;
    int64_t m_size = 0;
    int64_t m_position = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
};

// FFmpeg's text for an error code.
std::string ffmpegErrorText(int error);

}  // namespace ovelmere::platform
