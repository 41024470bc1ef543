/*
 * Turns call statuses into a return, an exception or a stop of the program, and moves bytes and
 * text over the core boundary in core buffers. Arguments go out through lowerBytes; results come
 * back through readerOver or liftString, which check the buffer's pointer and length first.
 * Releasing a buffer is itself a core call, so checkCallStatus and freeCoreBuffer can call each
 * other, and a conversion error from a release stops the program.
 */
#include "app/ovelmerecore/CoreCall.h"

#include <limits>

#include "app/ovelmerecore/CoreByteReader.h"
#include "app/ovelmerecore/CoreConversionError.h"
#include "app/ovelmerecore/CoreFatal.h"
#include "app/ovelmerecore/CoreValueCodec.h"

namespace ovelmere::coreapi {

void checkCallStatus(CoreCallStatus& status)
{
    switch (status.code) {
    case 0:
        return;
    case 1:
        freeCoreBuffer(status.errorBuffer);
        throw CoreConversionError(CoreConversionError::Kind::unexpectedCallError);
    case 2: {
        const CoreBuffer error = status.errorBuffer;
        if (error.len == 0) {
            freeCoreBuffer(error);
            throw CoreConversionError::corePanic("Core panicked");
        }
        std::string message;
        if (error.data != nullptr) {
            if (!isValidUtf8(error.data, error.len))
                coreFatalError("The core's failure message is not UTF-8", kCoreApiSourceName, __LINE__);
            message.assign(reinterpret_cast<const char*>(error.data), error.len);
        }
        // The text has been copied into the message by now, so the buffer's bytes are no longer
        // needed.
        freeCoreBuffer(error);
        throw CoreConversionError::corePanic(std::move(message));
    }
    case 3:
        coreFatalError("Cancellation not supported yet", kCoreApiSourceName, __LINE__);
    default:
        throw CoreConversionError(CoreConversionError::Kind::unexpectedCallStatusCode);
    }
}

void freeCoreBuffer(CoreBuffer buffer)
{
    try {
        coreCall([&](CoreCallStatus* status) { ovelmerecore_buffer_free(buffer, status); });
    } catch (const CoreConversionError& error) {
        coreFatalError("Releasing a core buffer failed: " + error.description(), kCoreApiSourceName, __LINE__);
    }
}

CoreBuffer lowerBytes(const uint8_t* bytes, size_t count)
{
    // coreCall runs this check again; running it here reports an interface mismatch ahead of an
    // oversized argument.
    ensureCoreInitialized();
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        coreFatalError("An argument of " + std::to_string(count) + " bytes cannot cross to the core",
                       kCoreApiSourceName, __LINE__);
    // The view only points at the caller's bytes, which must stay valid until the call returns.
    const CoreByteView view{static_cast<int32_t>(count), bytes};
    try {
        return coreCall([&](CoreCallStatus* status) { return ovelmerecore_buffer_from_bytes(view, status); });
    } catch (const CoreConversionError& error) {
        coreFatalError("Making an argument buffer failed: " + error.description(), kCoreApiSourceName, __LINE__);
    }
}

CoreBuffer lowerString(std::string_view text)
{
    return lowerBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

namespace {

// Buffers the core makes always have data and a length that fits.
void checkResultBuffer(const CoreBuffer& buffer)
{
    // An empty result needs a data pointer too: null stops the program even when the length is 0.
    if (buffer.data == nullptr)
        coreFatalError("The core returned a buffer without data", kCoreApiSourceName, __LINE__);
    if (buffer.len > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        coreFatalError("The core returned a buffer longer than allowed", kCoreApiSourceName, __LINE__);
}

}  // namespace

// The reader borrows the buffer's bytes, so the caller releases the buffer only after the last
// read, as liftResult does.
CoreByteReader readerOver(const CoreBuffer& buffer)
{
    checkResultBuffer(buffer);
    return CoreByteReader(buffer.data, static_cast<size_t>(buffer.len));
}

std::string liftString(CoreBuffer buffer)
{
    checkResultBuffer(buffer);
    if (!isValidUtf8(buffer.data, buffer.len))
        coreFatalError("The core returned a text that is not UTF-8", kCoreApiSourceName, __LINE__);
    // Copied before the release, with the length taken from the buffer, so zero bytes inside the
    // text are kept.
    std::string text(reinterpret_cast<const char*>(buffer.data), buffer.len);
    freeCoreBuffer(buffer);
    return text;
}

}  // namespace ovelmere::coreapi
