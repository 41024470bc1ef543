#include "app/folders/sync/FolderWatchChoiceRevision.h"
