// Times the editor's mask work on a 24 MP photo: flattening a gradient + brush + range layer (the
// full-resolution read, render and bake write), a brush stroke from its commit to "Painted mask
// updated." (median and 95th percentile of 20 strokes), and beside them the engine's bare mask
// preview render of the same layer at the 2048-pixel proxy size. Run with QT_QPA_PLATFORM=offscreen.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QUndoStack>
#include <qcoro/qcorotask.h>

#include "EditingCore/Engine/RenderEntries.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/stores/EditorMaskBakeStore.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/settings/PreferenceDefaults.h"
#include "bench/editor/BenchEditorServices.h"
#include "bench/editor/BenchPhoto.h"
#include "bench/editor/BenchTiming.h"
#include "platform/prefs/Preferences.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::figures;
using bench::millisSince;
using bench::waitFor;
using editing::MaskComponent;
using editing::MaskKind;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const fs::path root = fs::temp_directory_path() / "ovelmere-editor-mask-bench";
    const fs::path photo = bench::preparedBenchPhoto(root);

    bench::BenchEditorServices editor(root);
    QUndoStack undo;
    const std::unique_ptr<FloatingImageEditorModel> opened = bench::openBenchModel(photo, editor.services, undo);
    if (!opened)
        return 1;
    FloatingImageEditorModel& model = *opened;
    waitFor([] { return false; }, 1000);

    // The layer: a linear gradient, a brush stroke added on top, a luminance band intersected.
    editing::NegativeConversionRecipe recipe = model.recipe();
    editing::MaskLayer layer("Bench");
    MaskComponent gradient(MaskKind::linearGradient);
    MaskComponent brush(MaskKind::brush);
    std::vector<editing::MaskBrushPoint> points;
    for (int i = 0; i <= 60; ++i)
        points.push_back({0.2 + 0.01 * i, 0.6 + 0.1 * std::sin(i / 6.0)});
    brush.brushStrokes.emplace_back(points, 0.03, 0.5, 1.0, false);
    MaskComponent band(MaskKind::luminanceRange);
    band.mode = editing::MaskCombineMode::intersect;
    band.rangeLower = 0.2;
    band.rangeUpper = 0.9;
    band.rangeLowFeather = band.rangeHighFeather = 0.1;
    layer.components = {gradient, brush, band};
    layer.exposure = 0.5;
    recipe.maskLayers.push_back(layer);
    model.setRecipe(recipe, QStringLiteral("Bench Layer"));
    waitFor([] { return false; }, 1500);

    EditorMaskModel& masks = model.masks();
    const auto flattening = Clock::now();
    masks.flattenCombination(layer.id);
    waitFor([&] { return !masks.isFlattening(); }, 300000);
    const double flattenMs = millisSince(flattening);
    if (masks.flattenFailure()) {
        std::fprintf(stderr, "Flattening failed: %s\n", masks.flattenFailure()->toUtf8().constData());
        return 1;
    }
    undo.undo();  // live again, for the strokes and the bare renders
    waitFor([] { return false; }, 1500);

    // Strokes on the live brush component, with the overlay shown, until the progress ends.
    model.setActiveTool(EditorTool::mask);
    masks.refineWithBrush(layer.id, brush.id);
    std::vector<double> strokes;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        masks.commitBrushStroke({{0.1 + 0.03 * i, 0.3}, {0.15 + 0.03 * i, 0.5}, {0.2 + 0.03 * i, 0.7}}, 0.02);
        waitFor([&] { return !masks.brushProgress(); }, 60000);
        strokes.push_back(millisSince(start));
        waitFor([] { return false; }, 100);
    }

    // The engine alone: the same layer's mask preview at the proxy size.
    editing::ConversionEngine engine(true);
    std::vector<double> bare;
    const editing::NegativeConversionRecipe live = model.recipe();
    const editing::MaskLayer liveLayer = live.maskLayers.back();
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        editing::renderMaskPreview(engine, liveLayer, live, model.proxySource(), std::nullopt, {}).get();
        bare.push_back(millisSince(start));
    }

    const Figures stroke = figures(strokes);
    const Figures engineFigures = figures(bare);
    std::printf("flatten gradient + brush + range layer of a 24 MP photo: %.0f ms\n", flattenMs);
    std::printf("brush stroke to \"Painted mask updated.\" (20 strokes): median %.1f ms, p95 %.1f ms\n", stroke.median, stroke.p95);
    std::printf("bare engine mask preview, 2048 px (20 renders): median %.1f ms, p95 %.1f ms\n", engineFigures.median,
                engineFigures.p95);
    model.stopBackgroundWork();
    model.closeRecipePersistence();
    return 0;
}
