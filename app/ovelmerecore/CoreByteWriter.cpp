/*
 * Appends big-endian integers and length-prefixed text to the writer's byte array, with the wider
 * forms built on the 32-bit one.
 */
#include "app/ovelmerecore/CoreByteWriter.h"

#include <string>

#include "app/ovelmerecore/CoreFatal.h"

namespace ovelmere::coreapi {

void CoreByteWriter::appendBigEndian32(uint32_t value)
{
    // Starts at the top byte, so 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        m_bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void CoreByteWriter::appendBigEndian64(uint64_t value)
{
    appendBigEndian32(static_cast<uint32_t>(value >> 32));
    appendBigEndian32(static_cast<uint32_t>(value));
}

void CoreByteWriter::appendLength(size_t length)
{
    // CoreByteReader reads a length back as a signed 32-bit number, hence this limit.
    if (length > 2147483647)
        coreFatalError("A length or count of " + std::to_string(length) + " cannot cross to the core",
                       kCoreApiSourceName, __LINE__);
    appendBigEndian32(static_cast<uint32_t>(length));
}

void CoreByteWriter::appendText(std::string_view text)
{
    appendLength(text.size());
    appendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace ovelmere::coreapi
