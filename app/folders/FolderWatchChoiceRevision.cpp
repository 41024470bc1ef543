#include "app/folders/FolderWatchChoiceRevision.h"
