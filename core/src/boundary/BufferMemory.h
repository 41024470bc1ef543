#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::core::boundary {

// The buffer of zero bytes: capacity 0, len 0 and a placeholder data pointer
// that is never dereferenced.
CoreBuffer emptyCoreBuffer();

// A new buffer holding a copy of `bytes` (capacity == len == size).
CoreBuffer copyToCoreBuffer(const uint8_t* bytes, size_t size);
CoreBuffer copyToCoreBuffer(std::string_view text);

// Releases a buffer handed back to the core. Returns an empty text when the
// buffer was valid, else why not (and releases nothing).
std::string_view releaseCoreBuffer(CoreBuffer buffer);

// The problem with a buffer handed back to the core, or an empty text.
std::string_view invalidBufferReason(const CoreBuffer& buffer);

// Writes code 2 and `message` into a status (no-op for a null status).
void setFaultStatus(CoreCallStatus* status, std::string_view message);

}  // namespace ovelmere::core::boundary
