#pragma once

#include "vector_records/VectorStoreHooks.h"

namespace ovelmere::core {

// The vector store's steps for the catalogue operations that run them after their catalogue
// work (removal drains, the backup merge's vector copy, embedding counts), each a task on the
// vector store's runtime.
CatalogueVectorHooks vectorStoreCatalogueHooks();

}  // namespace ovelmere::core
