#include "app/thumbnails/builder/FileImportThumbnailRequest.h"

// The reply channel's signal is generated from the header; nothing else lives here.
