#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/editor/passes/QXSAMDelineation.h"
#include "app/editor/passes/QXSAMSeedGrids.h"

namespace ovelmere::QXSAMDelineation {

// One composition: the delivered mask of the proxy (255 member, 0 not) or none, its record, and
// the components accepted before any later refusal.
struct ComposedOutcome {
    std::optional<std::vector<std::uint8_t>> pixels{};
    Diagnostics diagnostics{};
    std::vector<SeedComponent> acceptedComponents{};
};

// Composes a family's seed grid (one byte per analysis cell, non-zero a seed cell) into a mask of
// the proxy's size. `excluded` names analysis cells the family must not own; `arbitrate` lets a
// ground family give up undecided cells nearer another ground family. Runs only under the
// delineation lock (the public entries take it; nested compositions are direct calls).
ComposedOutcome compose(Family family, const std::vector<std::uint8_t>& seed, const editing::QXSceneAnalysis::Result& analysis,
                        const editing::SceneImage& proxy, const std::vector<std::uint8_t>* excluded, bool arbitrate);

}  // namespace ovelmere::QXSAMDelineation
