// Times the editor's slider path on a 24 MP photo: a value change of the "Exposure" row to the end
// of the canvas paint that shows it (median and 95th percentile of 50 moves), beside the engine's
// bare 2048-pixel preview render, and the settle render. Run with QT_QPA_PLATFORM=offscreen.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include "EditingCore/Engine/RenderEntries.h"
#include "app/editor/EditorCanvas.h"
#include "app/editor/EditorInspector.h"
#include "app/editor/EditorPersonLabelStore.h"
#include "app/editor/EditorRecipeStore.h"
#include "app/editor/EditorSection.h"
#include "app/editor/EditorServices.h"
#include "app/editor/EditorSliderRow.h"
#include "app/editor/EditorStoreNotices.h"
#include "app/editor/FloatingImageEditorContentView.h"
#include "app/editor/FloatingImageEditorModel.h"
#include "app/editor/FloatingImageEditorWindowController.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"
#include "bench/editor/BenchEditorServices.h"
#include "bench/editor/BenchPhoto.h"
#include "bench/editor/BenchTiming.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::figures;
using bench::waitFor;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const fs::path root = fs::temp_directory_path() / "ovelmere-editor-bench";
    fs::create_directories(root / "data");
    const fs::path photo = root / "photo-24mp.jpg";
    if (!fs::exists(photo))
        ovelmere::bench::writeBenchPhoto(photo, 90);

    fs::remove(root / "data" / "EditorRecipes.json");
    ovelmere::bench::BenchEditorServices editor(root);
    EditorServices& services = editor.services;

    const coreapi::ImageRecord record = bench::benchPhotoRecord(photo);
    FloatingImageEditorWindowController controller(record, {}, services);
    controller.window()->resize(1600, 1000);
    controller.window()->show();
    const auto opening = Clock::now();
    controller.startLoading();
    FloatingImageEditorModel& model = controller.model();
    int proxies = 0;
    int settles = 0;
    QObject::connect(&model, &FloatingImageEditorModel::previewRendered, [&](EditorRenderTier tier) {
        (tier == EditorRenderTier::proxy ? proxies : settles)++;
    });
    if (!waitFor([&] { return proxies + settles > 0 && !model.isSettling(); }, 60000)) {
        std::fprintf(stderr, "The photo did not open: %s\n", model.loadFailureMessage().value_or(QString()).toUtf8().constData());
        return 1;
    }
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
    waitFor([&] { return false; }, 800);  // let the settle render pass

    EditorInspector* inspector = controller.contentView()->inspector();
    inspector->section(QStringLiteral("tone"))->toggle();
    EditorTrackSlider* track = inspector->row(QStringLiteral("tone"), QStringLiteral("Exposure"))->track();
    EditorCanvas* canvas = controller.contentView()->canvas();
    // Paints and new previews are counted as they happen, so one processEvents round that holds both
    // is read in the right order.
    int paints = 0;
    QObject::connect(canvas, &EditorCanvas::framePainted, [&paints] { ++paints; });
    int paintsAtImage = -1;
    QObject::connect(&model, &FloatingImageEditorModel::displayImageChanged, [&] {
        if (paintsAtImage < 0)
            paintsAtImage = paints;
    });

    std::vector<double> moves;
    for (int i = 0; i < 50; ++i) {
        paintsAtImage = -1;
        QKeyEvent key(QEvent::KeyPress, i % 2 ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
        const auto start = Clock::now();
        QCoreApplication::sendEvent(track, &key);
        // The end of the first paint after the new preview reached the model.
        waitFor([&] { return paintsAtImage >= 0 && paints > paintsAtImage; }, 10000);
        moves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        waitFor([] { return false; }, 40);
    }

    // The settle render, from the last move's request to its image.
    waitFor([] { return false; }, 1500);  // the moves' own settle render passes
    settles = 0;
    const auto settling = Clock::now();
    model.schedulePreviewRender();
    waitFor([&] { return settles > 0; }, 60000);
    const double settleMs = std::chrono::duration<double, std::milli>(Clock::now() - settling).count() - 500;

    // The engine alone, on the same 2048-pixel proxy and the 4096-pixel settle source.
    editing::ConversionEngine engine(true);
    std::vector<double> bare;
    std::vector<double> bareSettle;
    editing::NegativeConversionRecipe recipe = model.recipe();
    for (int i = 0; i < 50; ++i) {
        recipe.exposure = (i % 2) ? 0.5 : 0.6;
        const auto start = Clock::now();
        editing::renderPreview(engine, model.proxySource(), recipe, std::nullopt, {}, 2048.0 / 6000.0).get();
        bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    for (int i = 0; i < 10; ++i) {
        recipe.exposure = (i % 2) ? 0.5 : 0.6;
        const auto start = Clock::now();
        editing::renderPreview(engine, model.settleSource(), recipe, std::nullopt, {}, 4096.0 / 6000.0).get();
        bareSettle.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    const Figures slider = figures(moves);
    const Figures engineFigures = figures(bare);
    const Figures settleFigures = figures(bareSettle);
    std::printf("open 24 MP JPEG to first settled preview: %.0f ms\n", openMs);
    std::printf("slider move to repainted canvas (50 moves): median %.1f ms, p95 %.1f ms\n", slider.median, slider.p95);
    std::printf("bare engine preview render, 2048 px (50 renders): median %.1f ms, p95 %.1f ms\n", engineFigures.median,
                engineFigures.p95);
    std::printf("settle render after the 0.5 s pause: %.1f ms; bare engine at 4096 px (10 renders): median %.1f ms, p95 %.1f ms\n",
                settleMs, settleFigures.median, settleFigures.p95);
    controller.window()->hide();
    return 0;
}
