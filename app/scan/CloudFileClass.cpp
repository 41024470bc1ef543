#include "app/scan/CloudFileClass.h"

#include <sys/stat.h>

namespace ovelmere {

CloudFileClass classifyCloudFile(const std::string& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return CloudFileClass::absent;
    // A file with no bytes has nothing to show or download.
    if (S_ISREG(status.st_mode) && status.st_size == 0)
        return CloudFileClass::damagedOrNeverUploaded;
    return CloudFileClass::local;
}

}  // namespace ovelmere
