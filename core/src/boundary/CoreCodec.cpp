#include "boundary/CoreCodec.h"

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
    std::string text(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(buffer.len));
    releaseCoreBuffer(buffer);
    return text;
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
