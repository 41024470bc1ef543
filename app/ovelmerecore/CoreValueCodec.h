#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ovelmerecore/CoreByteReader.h"
#include "app/ovelmerecore/CoreByteWriter.h"
#include "app/ovelmerecore/CoreConversionError.h"
#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::coreapi {

// Converter<T>: the application's reader and writer of one value kind (records
// and enumerations get generated specializations). `minWireBytes` is the fewest
// bytes any value takes, which caps what a sequence reserves.
template <typename T>
struct Converter;

template <>
struct Converter<uint8_t> {
    static constexpr size_t minWireBytes = 1;
    static uint8_t read(CoreByteReader& reader) { return reader.readByte(); }
    static void write(CoreByteWriter& writer, uint8_t value) { writer.appendByte(value); }
};

// Any byte but 0 reads as true.
template <>
struct Converter<bool> {
    static constexpr size_t minWireBytes = 1;
    static bool read(CoreByteReader& reader) { return reader.readByte() != 0; }
    static void write(CoreByteWriter& writer, bool value) { writer.appendByte(value ? 1 : 0); }
};

template <typename T, typename Bits>
struct FixedWidthConverter {
    static constexpr size_t minWireBytes = sizeof(Bits);
    static T read(CoreByteReader& reader)
    {
        if constexpr (sizeof(Bits) == 4)
            return std::bit_cast<T>(reader.readBigEndian32());
        else
            return std::bit_cast<T>(reader.readBigEndian64());
    }
    static void write(CoreByteWriter& writer, T value)
    {
        if constexpr (sizeof(Bits) == 4)
            writer.appendBigEndian32(std::bit_cast<uint32_t>(value));
        else
            writer.appendBigEndian64(std::bit_cast<uint64_t>(value));
    }
};

template <> struct Converter<int32_t> : FixedWidthConverter<int32_t, uint32_t> {};
template <> struct Converter<uint32_t> : FixedWidthConverter<uint32_t, uint32_t> {};
template <> struct Converter<int64_t> : FixedWidthConverter<int64_t, uint64_t> {};
template <> struct Converter<uint64_t> : FixedWidthConverter<uint64_t, uint64_t> {};
template <> struct Converter<float> : FixedWidthConverter<float, uint32_t> {};
template <> struct Converter<double> : FixedWidthConverter<double, uint64_t> {};

template <>
struct Converter<std::string> {
    static constexpr size_t minWireBytes = 4;
    static std::string read(CoreByteReader& reader) { return reader.readText(); }
    static void write(CoreByteWriter& writer, const std::string& value) { writer.appendText(value); }
};

// A byte blob: the same bytes as a sequence of UInt8.
template <>
struct Converter<std::vector<uint8_t>> {
    static constexpr size_t minWireBytes = 4;
    static std::vector<uint8_t> read(CoreByteReader& reader) { return reader.readByteArray(reader.readLength()); }
    static void write(CoreByteWriter& writer, const std::vector<uint8_t>& value)
    {
        writer.appendLength(value.size());
        writer.appendBytes(value.data(), value.size());
    }
};

template <typename T>
struct Converter<std::optional<T>> {
    static constexpr size_t minWireBytes = 1;
    static std::optional<T> read(CoreByteReader& reader)
    {
        switch (reader.readByte()) {
        case 0: return std::nullopt;
        case 1: return Converter<T>::read(reader);
        default: throw CoreConversionError(CoreConversionError::Kind::unexpectedOptionalTag);
        }
    }
    static void write(CoreByteWriter& writer, const std::optional<T>& value)
    {
        writer.appendByte(value ? 1 : 0);
        if (value)
            Converter<T>::write(writer, *value);
    }
};

template <typename T>
struct Converter<std::vector<T>> {
    static constexpr size_t minWireBytes = 4;
    static std::vector<T> read(CoreByteReader& reader)
    {
        const size_t count = reader.readLength();
        std::vector<T> values;
        values.reserve(reader.reservationFor(count, Converter<T>::minWireBytes));
        for (size_t i = 0; i < count; ++i)
            values.push_back(Converter<T>::read(reader));
        return values;
    }
    static void write(CoreByteWriter& writer, const std::vector<T>& values)
    {
        writer.appendLength(values.size());
        for (const T& value : values)
            Converter<T>::write(writer, value);
    }
};

template <typename T>
T readValue(CoreByteReader& reader)
{
    return Converter<T>::read(reader);
}

template <typename T>
void writeValue(CoreByteWriter& writer, const T& value)
{
    Converter<T>::write(writer, value);
}

// Lowering and lifting through the core (CoreCall.cpp).
CoreBuffer lowerBytes(const uint8_t* bytes, size_t count);
CoreBuffer lowerString(std::string_view text);
void freeCoreBuffer(CoreBuffer buffer);
// The reader over a result buffer; a null data pointer stops the program.
CoreByteReader readerOver(const CoreBuffer& buffer);

// Writes the value and has the core copy the bytes into a new buffer, which the
// caller hands straight to an entry point. Never fails: the program stops instead.
template <typename T>
CoreBuffer lowerArgument(const T& value)
{
    CoreByteWriter writer;
    Converter<T>::write(writer, value);
    return lowerBytes(writer.bytes().data(), writer.bytes().size());
}

// Reads one whole value from a result buffer and releases the buffer. A read
// failure, or bytes left over, throws and leaves the buffer unreleased.
template <typename T>
T liftResult(CoreBuffer buffer)
{
    CoreByteReader reader = readerOver(buffer);
    T value = Converter<T>::read(reader);
    if (reader.remainingByteCount() != 0)
        throw CoreConversionError(CoreConversionError::Kind::incompleteData);
    freeCoreBuffer(buffer);
    return value;
}

// A whole text result: its bytes, no length prefix.
std::string liftString(CoreBuffer buffer);

}  // namespace ovelmere::coreapi
