/*
 * Decodes big-endian numbers, flags, texts and byte blobs from one argument's bytes, throwing
 * LiftFailure when they do not fit. Reads pass through need(), which compares the wanted count
 * with the bytes left, and then move m_position past what they took. Longer values build on
 * shorter reads: a text is a length, a bounds check, a UTF-8 check and a copy.
 */
#include "boundary/ArgumentReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "boundary/LiftFailure.h"

namespace ovelmere::core::boundary {

namespace {

// Bytes in the UTF-8 sequence that `first` starts; 0 for a byte that starts none.
int utf8SequenceWidth(uint8_t first)
{
    if (first < 0x80)
        return 1;
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    // C0 and C1 could only start overlong forms of ASCII, F5 to FF would pass U+10FFFF, and 80 to
    // BF are continuation bytes.
    return 0;
}

bool isContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// Whether the second byte of a sequence is allowed after `first` (excludes
// overlong forms, surrogates and code points above U+10FFFF).
bool secondByteFits(uint8_t first, uint8_t second)
{
    // The bounds sit at the edges of the valid ranges: E0 A0 80 is U+0800, ED 9F BF is U+D7FF just
    // below the surrogates, F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF.
    switch (first) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return isContinuation(second);
    }
}

[[noreturn]] void failInvalid(size_t length, size_t index)
{
    throw LiftFailure("invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
                      std::to_string(index));
}

[[noreturn]] void failIncomplete(size_t index)
{
    throw LiftFailure("incomplete utf-8 byte sequence from index " + std::to_string(index));
}

}  // namespace

void checkUtf8(const uint8_t* bytes, size_t size)
{
    size_t index = 0;
    while (index < size) {
        const uint8_t first = bytes[index];
        const int width = utf8SequenceWidth(first);
        if (width == 1) {
            ++index;
            continue;
        }
        if (width == 0)
            failInvalid(1, index);
        // The length reported is that of the longest prefix that could still
        // have been valid; running out of bytes inside it is "incomplete".
        for (int offset = 1; offset < width; ++offset) {
            // E2 82 at the end of the input is incomplete, while E2 82 28 is invalid with a length
            // of 2 and E2 28 with a length of 1.
            if (index + offset >= size)
                failIncomplete(index);
            const uint8_t byte = bytes[index + offset];
            const bool fits = offset == 1 ? secondByteFits(first, byte) : isContinuation(byte);
            if (!fits)
                failInvalid(static_cast<size_t>(offset), index);
        }
        index += static_cast<size_t>(width);
    }
}

void ArgumentReader::need(size_t count) const
{
    // Comparing with the bytes left avoids adding count to m_position, a sum that could wrap for a
    // huge count.
    if (remaining() < count)
        throw LiftFailure("not enough bytes remaining in buffer (" + std::to_string(remaining()) + " < " +
                          std::to_string(count) + ")");
}

uint8_t ArgumentReader::readU8()
{
    need(1);
    return m_data[m_position++];
}

bool ArgumentReader::readBool()
{
    need(1);
    const uint8_t byte = m_data[m_position];
    if (byte > 1)
        throw LiftFailure("unexpected byte for Boolean");
    // Moved only after the check, so a rejected byte stays unread.
    ++m_position;
    return byte == 1;
}

uint8_t ArgumentReader::readOptionalTag()
{
    need(1);
    const uint8_t tag = m_data[m_position];
    if (tag > 1)
        throw LiftFailure("unexpected tag byte for Option");
    ++m_position;
    return tag;
}

uint32_t ArgumentReader::readU32()
{
    need(4);
    uint32_t value = 0;
    // The first byte is the most significant: 00 00 01 02 gives 258.
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | m_data[m_position + i];
    m_position += 4;
    return value;
}

uint64_t ArgumentReader::readU64()
{
    need(8);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | m_data[m_position + i];
    m_position += 8;
    return value;
}

float ArgumentReader::readF32()
{
    return std::bit_cast<float>(readU32());
}

double ArgumentReader::readF64()
{
    return std::bit_cast<double>(readU64());
}

size_t ArgumentReader::readLength()
{
    // FF FF FF FF reads as -1 and is refused; cast to size_t it would become a huge count.
    const int32_t length = readI32();
    if (length < 0)
        throw LiftFailure("out of range integral type conversion attempted");
    return static_cast<size_t>(length);
}

std::string ArgumentReader::readString()
{
    const size_t length = readLength();
    // Must come before checkUtf8, which reads length bytes without knowing where the buffer ends.
    need(length);
    const uint8_t* start = m_data + m_position;
    checkUtf8(start, length);
    m_position += length;
    return std::string(reinterpret_cast<const char*>(start), length);
}

std::vector<uint8_t> ArgumentReader::readBytes()
{
    const size_t length = readLength();
    need(length);
    std::vector<uint8_t> bytes(m_data + m_position, m_data + m_position + length);
    m_position += length;
    return bytes;
}

size_t ArgumentReader::reservationFor(size_t count, size_t minimumElementBytes) const
{
    // With 40 bytes left and a minimum of 4, an announced count of 1000000 reserves 10. The inner
    // max keeps a minimum of 0 from dividing by zero.
    return std::min(count, remaining() / std::max<size_t>(minimumElementBytes, 1));
}

void ArgumentReader::failEnum(const char* enumName, int32_t tag)
{
    throw LiftFailure(std::string("Invalid ") + enumName + " enum value: " + std::to_string(tag));
}

}  // namespace ovelmere::core::boundary
