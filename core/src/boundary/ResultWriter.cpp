/*
 * Builds a serialized result in one growing heap block. Integers are written with the highest byte
 * first, floating-point values as their bit patterns, and texts and byte arrays behind a 32-bit
 * length. Every append ends in appendRaw, which makes room before copying. The writer owns the
 * block until release hands it to the caller; otherwise the destructor frees it.
 */
#include "boundary/ResultWriter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "boundary/BufferMemory.h"
#include "boundary/LiftFailure.h"

namespace ovelmere::core::boundary {

namespace {
constexpr size_t kLargestLength = 2147483647;
}

ResultWriter::~ResultWriter()
{
    std::free(m_data);
}

void ResultWriter::reserveFor(size_t additional)
{
    const size_t needed = m_size + additional;
    if (needed <= m_capacity)
        return;
    // With capacity 8, size 6 and 4 more bytes, needed is 10 and the block grows to 16.
    const size_t grown = std::max({m_capacity * 2, needed, size_t{8}});
    auto* data = static_cast<uint8_t*>(std::realloc(m_data, grown));
    // A failed realloc leaves the old block valid, so m_data is not overwritten until success and
    // the destructor can still free it.
    if (data == nullptr)
        throw std::bad_alloc();
    m_data = data;
    m_capacity = grown;
}

void ResultWriter::appendRaw(const uint8_t* bytes, size_t count)
{
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (count == 0)
        return;
    reserveFor(count);
    std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
}

void ResultWriter::appendU8(uint8_t value)
{
    appendRaw(&value, 1);
}

void ResultWriter::appendU32(uint32_t value)
{
    // 0x01020304 becomes the bytes 01 02 03 04 on any machine.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    appendRaw(bytes, 4);
}

void ResultWriter::appendU64(uint64_t value)
{
    appendU32(static_cast<uint32_t>(value >> 32));
    appendU32(static_cast<uint32_t>(value));
}

void ResultWriter::appendF32(float value)
{
    appendU32(std::bit_cast<uint32_t>(value));
}

void ResultWriter::appendF64(double value)
{
    appendU64(std::bit_cast<uint64_t>(value));
}

void ResultWriter::appendLength(size_t length)
{
    // Checked before the cast, which would otherwise turn 2147483648 into a negative length.
    if (length > kLargestLength)
        throw CoreFault("a length or count of " + std::to_string(length) + " cannot be written");
    appendI32(static_cast<int32_t>(length));
}

void ResultWriter::appendString(std::string_view text)
{
    appendLength(text.size());
    appendRaw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void ResultWriter::appendBytes(const std::vector<uint8_t>& bytes)
{
    appendLength(bytes.size());
    appendRaw(bytes.data(), bytes.size());
}

CoreBuffer ResultWriter::release()
{
    if (m_data == nullptr)
        return emptyCoreBuffer();
    CoreBuffer buffer{.capacity = m_capacity, .len = m_size, .data = m_data};
    // Clearing the pointer keeps the destructor from freeing memory the caller now owns.
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    return buffer;
}

}  // namespace ovelmere::core::boundary
