#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere::coreapi {

// Feeds values into one hash, in order: an optional as a presence byte then its
// value, a sequence as its count then its elements, a double with -0 folded
// into +0 (so equal values hash alike). Records feed their fields in
// declaration order (generated hashInto overloads).
class CoreHasher {
public:
    void feedBytes(const void* data, size_t count)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < count; ++i)
            m_state = (m_state ^ bytes[i]) * 0x100000001b3ULL;
    }
    size_t value() const { return static_cast<size_t>(m_state); }

private:
    uint64_t m_state = 0xcbf29ce484222325ULL;
};

inline void hashInto(CoreHasher& hasher, uint64_t value) { hasher.feedBytes(&value, sizeof value); }
inline void hashInto(CoreHasher& hasher, int64_t value) { hashInto(hasher, static_cast<uint64_t>(value)); }
inline void hashInto(CoreHasher& hasher, uint32_t value) { hashInto(hasher, uint64_t{value}); }
inline void hashInto(CoreHasher& hasher, int32_t value) { hashInto(hasher, static_cast<uint64_t>(int64_t{value})); }
inline void hashInto(CoreHasher& hasher, uint8_t value) { hashInto(hasher, uint64_t{value}); }
inline void hashInto(CoreHasher& hasher, bool value) { hashInto(hasher, uint64_t{value ? 1u : 0u}); }
inline void hashInto(CoreHasher& hasher, double value)
{
    hashInto(hasher, std::bit_cast<uint64_t>(value == 0.0 ? 0.0 : value));
}
inline void hashInto(CoreHasher& hasher, float value) { hashInto(hasher, double{value}); }
inline void hashInto(CoreHasher& hasher, const std::string& value)
{
    hashInto(hasher, uint64_t{value.size()});
    hasher.feedBytes(value.data(), value.size());
}

template <typename T>
void hashInto(CoreHasher& hasher, const std::optional<T>& value)
{
    hashInto(hasher, value.has_value());
    if (value)
        hashInto(hasher, *value);
}

template <typename T>
void hashInto(CoreHasher& hasher, const std::vector<T>& values)
{
    hashInto(hasher, uint64_t{values.size()});
    for (const T& value : values)
        hashInto(hasher, value);
}

}  // namespace ovelmere::coreapi
