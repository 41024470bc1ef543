#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ovelmere::coreapi {

// A growable array of argument bytes owned by the application; only appended to.
// A length or count above 2,147,483,647 stops the program.
class CoreByteWriter {
public:
    void appendByte(uint8_t value) { m_bytes.push_back(value); }
    void appendBigEndian32(uint32_t value);
    void appendBigEndian64(uint64_t value);
    void appendBytes(const uint8_t* bytes, size_t count) { m_bytes.insert(m_bytes.end(), bytes, bytes + count); }
    void appendLength(size_t length);
    void appendText(std::string_view text);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace ovelmere::coreapi
