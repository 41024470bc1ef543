#pragma once

#include <cstdint>

class QWidget;

namespace ovelmere {

// The modal question whether to download previews stored online only ("Skip them" / "Download
// previews"); true when the user chose to download. Main thread.
bool askToDownloadCloudPreviews(QWidget* parent, int64_t count, int64_t byteCount, bool isLibrary);

}  // namespace ovelmere
