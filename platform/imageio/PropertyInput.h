#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace ovelmere::platform {

// Positioned reads of one image file: the only way property reading reaches a file.
// Implementations may be called from several threads at once.
class PropertyInput {
public:
    virtual ~PropertyInput() = default;
    // The number of bytes the reader may use.
    virtual int64_t size() const = 0;
    // Reads up to `count` bytes at `position`; fewer means the read failed or ended
    // early. A position outside 0..size-1 or a count of 0 reads nothing.
    virtual size_t readAt(int64_t position, uint8_t* buffer, size_t count) = 0;
};

// Reads an open descriptor with pread, never moving its file offset. A read that fails
// or finds the file shorter than `size` is remembered: a result computed from such a
// file must not be trusted. Does not own the descriptor.
class DescriptorPropertyInput : public PropertyInput {
public:
    DescriptorPropertyInput(int descriptor, int64_t size) : m_descriptor(descriptor), m_size(size) {}

    int64_t size() const override { return m_size; }
    size_t readAt(int64_t position, uint8_t* buffer, size_t count) override;
    bool readFailed() const;

private:
    void markFailed();

    int m_descriptor = -1;
    int64_t m_size = 0;
    mutable std::mutex m_errorLock;
    bool m_readFailed = false;
};

// Reads bytes held in memory, which must outlive it.
class MemoryPropertyInput : public PropertyInput {
public:
    explicit MemoryPropertyInput(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    int64_t size() const override { return static_cast<int64_t>(m_bytes.size()); }
    size_t readAt(int64_t position, uint8_t* buffer, size_t count) override;

private:
    std::span<const uint8_t> m_bytes;
};

}  // namespace ovelmere::platform
