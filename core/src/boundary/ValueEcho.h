#pragma once

#include <string_view>

#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::core::boundary {

// Lifts one value of the named record or enumeration with the core's reader and
// lowers it again with the core's writer: lets tests check that both sides agree
// on every type. Consumes `buffer`; failures go into `status` as code 2.
CoreBuffer echoValueForTesting(std::string_view typeName, CoreBuffer buffer, CoreCallStatus* status);

}  // namespace ovelmere::core::boundary
