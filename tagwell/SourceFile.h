#pragma once

#include <cstdint>

#include <unistd.h>

#include "platform/imageio/PropertyInput.h"

namespace ovelmere::tagwell {

// The worker's own duplicate of a request's descriptor, with the size the descriptor
// checks found. Reads go through `input`, which remembers a read that failed or found
// the file shorter; such a request fails whatever the image reading produced.
class SourceFile {
public:
    SourceFile(int descriptor, int64_t size) : m_descriptor(descriptor), input(descriptor, size) {}
    ~SourceFile() { ::close(m_descriptor); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    int64_t size() const { return input.size(); }
    bool readError() const { return input.readFailed(); }

private:
    int m_descriptor = -1;

public:
    platform::DescriptorPropertyInput input;
};

}  // namespace ovelmere::tagwell
