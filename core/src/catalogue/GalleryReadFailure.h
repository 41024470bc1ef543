#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovelmere::core {

// Records one failed gallery count or page read: keeps "<context>: <detail>" as the last
// read failure and adds 1 to the read-failure count. Any thread may call.
void recordGalleryQueryError(std::string_view context, std::string_view detail);

// The last recorded gallery read failure, absent when none failed.
std::optional<std::string> catalogueLastReadFailure();
// How many gallery reads failed since the process started; callers compare it before
// and after a call to learn that a read failed.
uint64_t catalogueReadFailureCount();

}  // namespace ovelmere::core
