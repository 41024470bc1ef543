#include "app/ovelmerecore/CoreByteReader.h"

#include <algorithm>

#include "app/ovelmerecore/CoreConversionError.h"
#include "app/ovelmerecore/CoreFatal.h"

namespace ovelmere::coreapi {

namespace {

int sequenceWidth(uint8_t first)
{
    if (first < 0x80)
        return 1;
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    return 0;
}

bool secondByteFits(uint8_t first, uint8_t second)
{
    switch (first) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return (second & 0xC0) == 0x80;
    }
}

}  // namespace

bool isValidUtf8(const uint8_t* bytes, size_t count)
{
    size_t index = 0;
    while (index < count) {
        const int width = sequenceWidth(bytes[index]);
        if (width == 0 || index + static_cast<size_t>(width) > count)
            return false;
        for (int offset = 1; offset < width; ++offset) {
            const uint8_t byte = bytes[index + offset];
            if (offset == 1 ? !secondByteFits(bytes[index], byte) : (byte & 0xC0) != 0x80)
                return false;
        }
        index += static_cast<size_t>(width);
    }
    return true;
}

void CoreByteReader::need(size_t count) const
{
    if (count > remainingByteCount())
        throw CoreConversionError(CoreConversionError::Kind::bufferOverflow);
}

uint8_t CoreByteReader::readByte()
{
    need(1);
    return m_bytes[m_position++];
}

uint32_t CoreByteReader::readBigEndian32()
{
    need(4);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | m_bytes[m_position + i];
    m_position += 4;
    return value;
}

uint64_t CoreByteReader::readBigEndian64()
{
    need(8);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | m_bytes[m_position + i];
    m_position += 8;
    return value;
}

std::vector<uint8_t> CoreByteReader::readByteArray(size_t count)
{
    need(count);
    std::vector<uint8_t> bytes(m_bytes + m_position, m_bytes + m_position + count);
    m_position += count;
    return bytes;
}

size_t CoreByteReader::readLength()
{
    const auto length = static_cast<int32_t>(readBigEndian32());
    if (length < 0)
        coreFatalError("The core wrote a negative length or count (" + std::to_string(length) + ")",
                       kCoreApiSourceName, __LINE__);
    return static_cast<size_t>(length);
}

std::string CoreByteReader::readText()
{
    const size_t length = readLength();
    need(length);
    const uint8_t* start = m_bytes + m_position;
    if (!isValidUtf8(start, length))
        coreFatalError("The core wrote a text that is not UTF-8", kCoreApiSourceName, __LINE__);
    m_position += length;
    return std::string(reinterpret_cast<const char*>(start), length);
}

size_t CoreByteReader::reservationFor(size_t count, size_t minimumElementBytes) const
{
    return std::min(count, remainingByteCount() / std::max<size_t>(minimumElementBytes, 1));
}

}  // namespace ovelmere::coreapi
