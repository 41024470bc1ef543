#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovelmere::core::boundary {

// Read cursor over the bytes of one argument buffer. Every read checks the bytes
// left first and throws LiftFailure with the core's own message; the position
// then stays where it was. Not thread-safe: one reader per argument.
class ArgumentReader {
public:
    ArgumentReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t readU8();
    bool readBool();            // 0 or 1; any other byte fails
    uint8_t readOptionalTag();  // 0 or 1; any other byte fails
    uint32_t readU32();
    uint64_t readU64();
    int32_t readI32() { return static_cast<int32_t>(readU32()); }
    int64_t readI64() { return static_cast<int64_t>(readU64()); }
    float readF32();
    double readF64();
    // A signed 32-bit length or count; negative fails.
    size_t readLength();
    std::string readString();  // checked UTF-8
    std::vector<uint8_t> readBytes();

    size_t remaining() const { return m_size - m_position; }
    size_t position() const { return m_position; }

    // Elements to reserve for a sequence that announces `count` elements of at
    // least `minimumElementBytes` each: never more than the bytes left can hold.
    size_t reservationFor(size_t count, size_t minimumElementBytes) const;

    [[noreturn]] static void failEnum(const char* enumName, int32_t tag);

private:
    void need(size_t count) const;

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Checks that `bytes` is UTF-8; throws LiftFailure naming the bad sequence.
void checkUtf8(const uint8_t* bytes, size_t size);

}  // namespace ovelmere::core::boundary
