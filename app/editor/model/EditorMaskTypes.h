#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QString>
#include <QUuid>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/ConversionModels/Uuid.h"
#include "app/editor/common/EditorProgressCoordinator.h"

namespace ovelmere {

// One row of the mask list: a single layer, or a flattened group standing for its members.
struct EditorMaskListEntry {
    struct Compound {
        editing::MaskCompound compound;
        std::vector<editing::MaskLayer> members;
        bool operator==(const Compound&) const = default;
    };
    // Stable while the row keeps its head layer at the same position: "layer-<id>-<position>"
    // or "compound-<id>-<position>".
    std::string id;
    std::variant<editing::MaskLayer, Compound> content;
    bool operator==(const EditorMaskListEntry&) const = default;
};

// The canvas tool armed while the mask tool is active, and what it edits.
struct EditorMaskCanvasTool {
    enum class Kind { brush, linearGradient, radialGradient, range, whiteBalance };
    Kind kind = Kind::brush;
    std::optional<editing::Uuid> layerID{};
    std::optional<editing::Uuid> componentID{};
    bool operator==(const EditorMaskCanvasTool&) const = default;
};

// A two-point linear gradient placement waiting for its points (source unit coordinates).
struct EditorLinearPlacement {
    editing::Uuid layerID;
    editing::Uuid componentID;
    std::optional<editing::PointD> firstSourcePoint{};
    bool operator==(const EditorLinearPlacement&) const = default;
};

// A request to flash one layer's mask; tokens never repeat within one editor.
struct EditorMaskRevealEvent {
    enum class Kind { creation, selection };
    int64_t token = 0;
    Kind kind = Kind::creation;
    editing::Uuid layerID;
    bool operator==(const EditorMaskRevealEvent&) const = default;
};

// The painted-mask progress of one stroke: done when both the preview and the overlay of its
// recipe have been drawn.
struct EditorBrushRecompositionProgress {
    EditorProgressToken token;
    editing::NegativeConversionRecipe recipe;
    QUuid generation = QUuid::createUuid();
    bool overlayFinished = false;
    bool imageFinished = false;
};

// One scene class of a scene region: the token stored in a component and its label.
struct SceneClass {
    const char* token;
    const char* displayName;
};

// The classes of a scene region in display order; empty for any other kind.
const std::vector<SceneClass>& sceneClasses(editing::MaskKind kind);
// Their tokens, in the same order.
std::vector<std::string> sceneClassTokens(editing::MaskKind kind);

// The frozen prefix: with a key, the first jtFlattenedComponentCount components (0 … count).
size_t frozenComponentCount(const editing::MaskLayer& layer);
std::vector<editing::MaskComponent> frozenComponents(const editing::MaskLayer& layer);

// The mask list of a recipe: valid groups stand where their first member stands.
std::vector<EditorMaskListEntry> maskListEntries(const editing::NegativeConversionRecipe& recipe);
// "Combined Mask", else "Combined Mask 2", 3, … the first no layer or valid group uses.
QString nextCombinedMaskName(const editing::NegativeConversionRecipe& recipe);
// "<name> Copy", else "<name> Copy 2", 3, … the first no layer has.
std::string uniqueCopyName(const std::string& name, const std::vector<editing::MaskLayer>& layers);
// Whom or what a person or object component follows, without the instance analysis:
// "Click-guided object", or "2 people — Hair + Clothes" ("Entire Person" without regions).
QString maskComponentFallbackSummary(const editing::MaskComponent& component);
// Help text of an add-mask menu entry.
QString maskKindHelpText(editing::MaskKind kind);

}  // namespace ovelmere
