/*
 * Cuts a scan into blocks for the shared runtime and falls back to a plain loop, so a missing
 * runtime costs time but does not fail the scan.
 */
#include "vector_store/VectorScanBlocks.h"

#include <algorithm>

#include "vector_store/EmbeddingRuntime.h"

namespace ovelmere::core {

void forEachScanBlock(size_t rows, const std::function<void(size_t first, size_t last)>& body)
{
    const size_t blocks = scanBlockCount(rows);
    // The last block ends at `rows`: 5000 rows give [0, 4096) and [4096, 5000).
    auto run = [&](size_t block) { body(block * kScanBlockRows, std::min(rows, (block + 1) * kScanBlockRows)); };
    EmbeddingRuntime* runtime = nullptr;
    if (blocks > 1) {
        Expected<EmbeddingRuntime*> built = faceEmbeddingRuntime("face_search.face_runtime_unavailable.query_failed");
        runtime = built.ok() ? *built : nullptr;
    }
    if (!runtime) {
        for (size_t block = 0; block < blocks; ++block)
            run(block);
        return;
    }
    runtime->parallelFor(blocks, run);
}

}  // namespace ovelmere::core
