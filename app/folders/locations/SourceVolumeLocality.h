#pragma once

#include <string>

namespace ovelmere {

// What the source monitor asks of the volume-type service: whether a volume is stored
// elsewhere (network, FUSE), and to forget its answer when something mounts or unmounts there.
// Any thread.
class SourceVolumeLocality {
public:
    virtual ~SourceVolumeLocality() = default;
    virtual bool isNonLocal(const std::string& root) = 0;
    virtual void forget(const std::string& root) = 0;
};

}  // namespace ovelmere
