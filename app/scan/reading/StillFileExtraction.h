#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "app/cloud/CloudFileClass.h"
#include "app/metadata/ImageMetadataReader.h"
#include "app/scan/reading/ScanRecords.h"

namespace ovelmere {

// Set while a run adds photos without reading their metadata; read once per file.
class MetadataSwitch {
public:
    bool isSet() const { return m_set.load(); }
    void set(bool skipMetadata) { m_set.store(skipMetadata); }

private:
    std::atomic<bool> m_set{false};
};

// Everything the catalogue needs about one still photo: file facts, identity and the
// descriptive values of its image properties. Blocks (file system and metadata worker):
// run on a blocking-work lane. `readingFrom` is another path to the same file; `descriptor`
// an open descriptor of it, whose identity then wins. Never throws.
ExtractResult extractFileFacts(ImageMetadataReader& reader, const MetadataSwitch& metadataSwitch,
                               const std::string& file, const std::optional<std::string>& readingFrom = std::nullopt,
                               std::optional<int> descriptor = std::nullopt);

}  // namespace ovelmere
