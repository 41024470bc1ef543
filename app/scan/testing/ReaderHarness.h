#pragma once

#include "app/metadata/ImageMetadataReader.h"

namespace ovelmere::testing {

// The application object's share of metadata reading, with the test build's reader program.
struct ReaderHarness {
    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader{OVELMERE_TAGWELL_PATH, settings, admission, pool, streak, sampler};
};

}  // namespace ovelmere::testing
