#pragma once

namespace ovelmere::core {

// Plugs the vector store's steps into the catalogue operations that run them after their
// catalogue work (removal drains, the backup merge's vector copy, embedding counts).
void installCatalogueVectorHooks();

}  // namespace ovelmere::core
