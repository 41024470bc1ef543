#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::core::boundary {

// Growable byte array in core memory whose finished bytes become a result
// CoreBuffer without a copy. Grows to the largest of twice its capacity, the
// size needed and 8 bytes. A length or count above 2,147,483,647 throws
// CoreFault (the call fails with code 2).
class ResultWriter {
public:
    ResultWriter() = default;
    ~ResultWriter();
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    void appendU8(uint8_t value);
    void appendBool(bool value) { appendU8(value ? 1 : 0); }
    void appendU32(uint32_t value);
    void appendU64(uint64_t value);
    void appendI32(int32_t value) { appendU32(static_cast<uint32_t>(value)); }
    void appendI64(int64_t value) { appendU64(static_cast<uint64_t>(value)); }
    void appendF32(float value);
    void appendF64(double value);
    void appendLength(size_t length);
    void appendString(std::string_view text);
    void appendBytes(const std::vector<uint8_t>& bytes);
    void appendRaw(const uint8_t* bytes, size_t count);

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }

    // Hands the bytes over as a CoreBuffer; the writer is empty afterwards.
    CoreBuffer release();

private:
    void reserveFor(size_t additional);

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace ovelmere::core::boundary
