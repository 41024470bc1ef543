#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovelmere::coreapi {

// Read cursor over the bytes of one result buffer, in place (no copy, no
// ownership). A read that needs more bytes than remain throws bufferOverflow and
// leaves the position where it was. Belongs to one call; never shared.
class CoreByteReader {
public:
    CoreByteReader(const uint8_t* bytes, size_t count) : m_bytes(bytes), m_count(count) {}

    uint8_t readByte();
    uint32_t readBigEndian32();
    uint64_t readBigEndian64();
    std::vector<uint8_t> readByteArray(size_t count);
    size_t remainingByteCount() const { return m_count - m_position; }
    size_t position() const { return m_position; }

    // A signed 32-bit length or count; a negative one stops the program.
    size_t readLength();
    // A length-prefixed text; bytes that are not UTF-8 stop the program.
    std::string readText();

    // Elements to reserve for an announced sequence: never more than the bytes
    // left could hold at `minimumElementBytes` each.
    size_t reservationFor(size_t count, size_t minimumElementBytes) const;

private:
    void need(size_t count) const;

    const uint8_t* m_bytes;
    size_t m_count;
    size_t m_position = 0;
};

// Whether `bytes` is UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(const uint8_t* bytes, size_t count);

}  // namespace ovelmere::coreapi
