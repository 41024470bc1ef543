#include "app/scan/CloudFileClass.h"

#include <sys/stat.h>

namespace ovelmere {

CloudFileClass classifyCloudFile(const std::string& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return CloudFileClass::absent;
    return CloudFileClass::local;
}

}  // namespace ovelmere
