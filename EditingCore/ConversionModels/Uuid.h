#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovelmere::editing {

// A 128-bit identity of a record. Written in its canonical upper-case form
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"; read in either letter case.
class Uuid {
public:
    Uuid() = default;  // the nil id (all zero)
    explicit Uuid(const std::array<uint8_t, 16>& bytes) : m_bytes(bytes) {}

    // A new version-4 id from the system's random source. Any thread may call.
    static Uuid random();
    // Nothing when the text is not 36 characters of 8-4-4-4-12 hexadecimal digits.
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    const std::array<uint8_t, 16>& bytes() const { return m_bytes; }
    size_t hashValue() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<uint8_t, 16> m_bytes{};
};

}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::Uuid> {
    size_t operator()(const ovelmere::editing::Uuid& id) const noexcept { return id.hashValue(); }
};
