#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/ArgumentReader.h"
#include "boundary/BufferMemory.h"
#include "boundary/ResultWriter.h"

namespace ovelmere::core::boundary {

// Codec<T>: the core's writer and reader of one value kind. `minWireBytes` is
// the fewest bytes any value of T takes, so that a sequence reserves no more
// elements than the bytes left could hold. Records and enumerations get
// generated specializations.
template <typename T>
struct Codec;

#define OVELMERECORE_SCALAR_CODEC(Type, bytes, writeCall, readCall)               \
    template <>                                                                    \
    struct Codec<Type> {                                                           \
        static constexpr size_t minWireBytes = bytes;                              \
        static void write(ResultWriter& writer, Type value) { writer.writeCall(value); } \
        static Type read(ArgumentReader& reader) { return reader.readCall(); }     \
    };

OVELMERECORE_SCALAR_CODEC(uint8_t, 1, appendU8, readU8)
OVELMERECORE_SCALAR_CODEC(bool, 1, appendBool, readBool)
OVELMERECORE_SCALAR_CODEC(int32_t, 4, appendI32, readI32)
OVELMERECORE_SCALAR_CODEC(uint32_t, 4, appendU32, readU32)
OVELMERECORE_SCALAR_CODEC(int64_t, 8, appendI64, readI64)
OVELMERECORE_SCALAR_CODEC(uint64_t, 8, appendU64, readU64)
OVELMERECORE_SCALAR_CODEC(float, 4, appendF32, readF32)
OVELMERECORE_SCALAR_CODEC(double, 8, appendF64, readF64)

#undef OVELMERECORE_SCALAR_CODEC

template <>
struct Codec<std::string> {
    static constexpr size_t minWireBytes = 4;
    static void write(ResultWriter& writer, const std::string& value) { writer.appendString(value); }
    static std::string read(ArgumentReader& reader) { return reader.readString(); }
};

// A byte blob, the same bytes as a sequence of UInt8.
template <>
struct Codec<std::vector<uint8_t>> {
    static constexpr size_t minWireBytes = 4;
    static void write(ResultWriter& writer, const std::vector<uint8_t>& value) { writer.appendBytes(value); }
    static std::vector<uint8_t> read(ArgumentReader& reader) { return reader.readBytes(); }
};

template <typename T>
struct Codec<std::optional<T>> {
    static constexpr size_t minWireBytes = 1;
    static void write(ResultWriter& writer, const std::optional<T>& value)
    {
        writer.appendU8(value ? 1 : 0);
        if (value)
            Codec<T>::write(writer, *value);
    }
    static std::optional<T> read(ArgumentReader& reader)
    {
        if (reader.readOptionalTag() == 0)
            return std::nullopt;
        return Codec<T>::read(reader);
    }
};

template <typename T>
struct Codec<std::vector<T>> {
    static constexpr size_t minWireBytes = 4;
    static void write(ResultWriter& writer, const std::vector<T>& values)
    {
        writer.appendLength(values.size());
        for (const T& value : values)
            Codec<T>::write(writer, value);
    }
    static std::vector<T> read(ArgumentReader& reader)
    {
        const size_t count = reader.readLength();
        std::vector<T> values;
        values.reserve(reader.reservationFor(count, Codec<T>::minWireBytes));
        for (size_t i = 0; i < count; ++i)
            values.push_back(Codec<T>::read(reader));
        return values;
    }
};

// Reads one whole value from an argument buffer and releases the buffer, also
// when the read fails. Bytes left after the value fail the lift.
template <typename T>
T liftValue(CoreBuffer buffer);

// A text argument: its bytes, which must be UTF-8 (checked as texts inside records are).
std::string liftStringValue(CoreBuffer buffer);

template <typename T>
CoreBuffer lowerValue(const T& value)
{
    ResultWriter writer;
    Codec<T>::write(writer, value);
    return writer.release();
}

// A text result: its bytes, no length prefix.
CoreBuffer lowerStringValue(const std::string& text);

// Takes an argument buffer over: the checks of a buffer handed back to the core.
// Throws LiftFailure for an invalid one (which is then not released).
void checkArgumentBuffer(const CoreBuffer& buffer);

[[noreturn]] void failLeftover(size_t count);

// Releases a valid argument buffer when the lift that took it over ends.
struct ConsumedBuffer {
    CoreBuffer buffer;
    ~ConsumedBuffer() { releaseCoreBuffer(buffer); }
};

template <typename T>
T liftValue(CoreBuffer buffer)
{
    checkArgumentBuffer(buffer);
    const ConsumedBuffer consumed{buffer};
    ArgumentReader reader(buffer.data, static_cast<size_t>(buffer.len));
    T value = Codec<T>::read(reader);
    if (reader.remaining() != 0)
        failLeftover(reader.remaining());
    return value;
}

}  // namespace ovelmere::core::boundary
