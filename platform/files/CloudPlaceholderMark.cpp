/*
 * Detects a placeholder by asking only for the attribute's size; an empty value still counts.
 */
#include "platform/files/CloudPlaceholderMark.h"

#include <sys/xattr.h>

namespace ovelmere::platform {

bool hasProviderPlaceholderMark(const std::filesystem::path& file)
{
    return ::getxattr(file.c_str(), kProviderPlaceholderAttribute, nullptr, 0) >= 0;
}

}  // namespace ovelmere::platform
