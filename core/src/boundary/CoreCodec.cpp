#include "boundary/CoreCodec.h"

#include "boundary/ArgumentReader.h"
#include "boundary/BufferMemory.h"
#include "boundary/LiftFailure.h"

namespace ovelmere::core::boundary {

void checkArgumentBuffer(const CoreBuffer& buffer)
{
    const std::string_view reason = invalidBufferReason(buffer);
    if (!reason.empty())
        throw LiftFailure(std::string(reason));
}

std::string liftStringValue(CoreBuffer buffer)
{
    checkArgumentBuffer(buffer);
    const ConsumedBuffer consumed{buffer};
    // Checked as a text inside a record is: a path that is not UTF-8 must never become a
    // file name the catalogue creates, or a key that silently matches nothing.
    checkUtf8(buffer.data, static_cast<size_t>(buffer.len));
    return std::string(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(buffer.len));
}

CoreBuffer lowerStringValue(const std::string& text)
{
    if (text.size() > 2147483647)
        throw CoreFault("a text of " + std::to_string(text.size()) + " bytes cannot be returned");
    return copyToCoreBuffer(text);
}

void failLeftover(size_t count)
{
    throw LiftFailure("junk data left in buffer after lifting (count: " + std::to_string(count) + ")");
}

}  // namespace ovelmere::core::boundary
