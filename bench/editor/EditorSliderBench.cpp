// Times the editor's open and slider paths on a 24 MP photo. The open: from the start of loading to
// the first preview and to the full-resolution sources, beside libvips alone decoding the same file
// at the preview's size (shrink-on-load) and at full size (8-bit, then the float conversion on all
// cores). The slider: a value change of the "Exposure" row to the end of the canvas paint that
// shows it (median and 95th percentile of 50 moves), beside the engine's bare 2048-pixel preview
// render (one after each move), and the settle render. `slider` skips the opens; `spin` waits for
// the moves without sleeping, as the bench once did. Run with QT_QPA_PLATFORM=offscreen.

// Before Qt: glib's headers use the word Qt defines as `signals`.
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>

#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "EditingCore/Image/Parallel.h"
#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/inspector/EditorSection.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/settings/PreferenceDefaults.h"
#include "bench/BenchLoad.h"
#include "bench/editor/BenchEditorServices.h"
#include "bench/editor/BenchPhoto.h"
#include "bench/editor/BenchTiming.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/VipsRuntime.h"
#include "platform/prefs/Preferences.h"
#include "platform/threading/MemoryAllocator.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::figures;
using bench::millisSince;
using bench::waitFor;
using bench::waitForIdly;

namespace {

// libvips alone: the file shrunk on load to a 2048-pixel long edge, to 8-bit pixels in memory.
double plainPreviewDecodeMs(const fs::path& photo)
{
    const auto start = Clock::now();
    vips::VImage image = vips::VImage::thumbnail(photo.c_str(), 2048, vips::VImage::option()->set("height", 2048));
    size_t size = 0;
    g_free(image.write_to_memory(&size));
    return millisSince(start);
}

// libvips alone: the whole file to 8-bit RGB in memory, then to linear float RGBA on all cores.
double plainFullDecodeMs(const fs::path& photo)
{
    static const std::array<float, 256> linear = [] {
        std::array<float, 256> table{};
        for (int value = 0; value < 256; ++value)
            table[size_t(value)] = platform::srgbToLinear(float(value) / 255.0f);
        return table;
    }();
    const auto start = Clock::now();
    vips::VImage image = vips::VImage::new_from_file(photo.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    size_t size = 0;
    std::unique_ptr<uint8_t, decltype(&g_free)> rgb(static_cast<uint8_t*>(image.write_to_memory(&size)), &g_free);
    const int width = image.width();
    const int bands = image.bands();
    editing::FloatImage converted = editing::FloatImage::uninitialized(width, image.height());
    editing::parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uint8_t* in = rgb.get() + size_t(y) * size_t(width) * size_t(bands);
            float* out = converted.data() + size_t(y) * size_t(width) * 4;
            for (int x = 0; x < width; ++x, in += bands, out += 4) {
                out[0] = linear[in[0]];
                out[1] = linear[in[1]];
                out[2] = linear[in[2]];
                out[3] = 1.0f;
            }
        }
    });
    return millisSince(start);
}

// Notes when the watched widget's paint events begin.
class PaintStartWatch : public QObject {
public:
    Clock::time_point startedAt;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            startedAt = Clock::now();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    ovelmere::platform::settleMemoryAllocator();  // as the application does
    QApplication application(argc, argv);
    // `slider` skips the five opens and times the slider alone; `spin` waits for each move without
    // sleeping between events, as this bench did before, the waiting loop taking a processor.
    bool sliderOnly = false;
    bool spinning = false;
    for (int arg = 1; arg < argc; ++arg) {
        sliderOnly = sliderOnly || std::string_view(argv[arg]) == "slider";
        spinning = spinning || std::string_view(argv[arg]) == "spin";
    }
    const auto waitForMove = spinning ? waitFor : waitForIdly;
    const fs::path root = fs::temp_directory_path() / "ovelmere-editor-bench";
    fs::create_directories(root / "data");
    const fs::path photo = root / "photo-24mp.jpg";
    if (!fs::exists(photo))
        ovelmere::bench::writeBenchPhoto(photo, 90);

    fs::remove(root / "data" / "EditorRecipes.json");
    ovelmere::bench::BenchEditorServices editor(root);
    EditorServices& services = editor.services;

    const coreapi::ImageRecord record = bench::benchPhotoRecord(photo);
    platform::ensureVipsStarted();
    std::printf("load average before: %s\n", bench::loadAverage().c_str());

    // The open, five times, each beside the two plain decodes.
    std::vector<double> previewOpens, fullOpens, plainPreviews, plainFulls, loaderFulls, shrinks, quicks;
    for (int round = 0; round < (sliderOnly ? 0 : 5); ++round) {
        plainPreviews.push_back(plainPreviewDecodeMs(photo));
        plainFulls.push_back(plainFullDecodeMs(photo));
        const auto quickly = Clock::now();
        editing::NegativeImageLoader::loadQuickPreview(photo, 2048).get();
        quicks.push_back(millisSince(quickly));
        const auto decoding = Clock::now();
        editing::SharedImage full = editing::NegativeImageLoader::loadFullResolution(photo).get();
        loaderFulls.push_back(millisSince(decoding));
        const auto shrinking = Clock::now();
        editing::NegativeImageLoader::downsampledPair(full, 2048, 4096).get();
        shrinks.push_back(millisSince(shrinking));
        full.reset();

        FloatingImageEditorWindowController opened(record, {}, services);
        opened.window()->resize(1600, 1000);
        opened.window()->show();
        FloatingImageEditorModel& model = opened.model();
        double firstPreviewMs = -1;
        const auto start = Clock::now();
        // The first picture on the canvas: the opening image or, without one, the first preview.
        const auto firstPicture = [&] {
            if (firstPreviewMs < 0)
                firstPreviewMs = millisSince(start);
        };
        QObject::connect(&model, &FloatingImageEditorModel::openingImageChanged, firstPicture);
        QObject::connect(&model, &FloatingImageEditorModel::displayImageChanged, firstPicture);
        opened.startLoading();
        if (!waitFor([&] { return firstPreviewMs >= 0 && model.recipePersistencePhase() == RecipePersistencePhase::ready; },
                     60000)) {
            std::fprintf(stderr, "The photo did not open: %s\n",
                         model.loadFailureMessage().value_or(QString()).toUtf8().constData());
            return 1;
        }
        fullOpens.push_back(millisSince(start));
        previewOpens.push_back(firstPreviewMs);
        waitFor([&] { return false; }, 800);  // let the settle render pass
        opened.window()->hide();
    }
    std::printf("load average after the opens: %s\n", bench::loadAverage().c_str());
    for (size_t round = 0; round < previewOpens.size(); ++round)
        std::printf("open round %zu: first picture %.0f ms (plain shrink-on-load decode %.0f ms; the loader's %.0f ms), full-resolution sources %.0f ms "
                    "(plain full decode + float %.0f ms; the loader's full decode %.0f ms, its two downscales %.0f ms)\n",
                    round + 1, previewOpens[round], plainPreviews[round], quicks[round], fullOpens[round], plainFulls[round], loaderFulls[round],
                    shrinks[round]);
    if (!sliderOnly)
        std::printf("open medians: first preview %.0f ms vs plain %.0f ms; full-resolution %.0f ms vs plain %.0f ms\n",
                    figures(previewOpens).median, figures(plainPreviews).median, figures(fullOpens).median, figures(plainFulls).median);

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
    if (!waitFor([&] { return proxies + settles > 0 && !model.isSettling() &&
                              model.recipePersistencePhase() == RecipePersistencePhase::ready; }, 60000)) {
        std::fprintf(stderr, "The photo did not open: %s\n", model.loadFailureMessage().value_or(QString()).toUtf8().constData());
        return 1;
    }
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
    waitFor([&] { return false; }, 800);  // let the settle render pass

    EditorInspector* inspector = controller.contentView()->inspector();
    inspector->section(QStringLiteral("tone"))->toggle();
    EditorTrackSlider* track = inspector->row(QStringLiteral("tone"), QStringLiteral("Exposure"))->track();
    EditorCanvas* canvas = controller.contentView()->canvas();
    std::printf("load average before the slider: %s\n", bench::loadAverage().c_str());
    // Each move is timed from the key press to the end of the first canvas paint after the new
    // preview reached the model, and split in four: the key's own handling (the recipe change and
    // what answers it), then until the new preview reaches the model (the render and its hop to this
    // thread), then until that paint begins (the rest of the arrival and the event loop's turn), then
    // the paint itself. The waits sleep between events, as the window's own loop does, so they take
    // no processor from the render.
    bool awaitingImage = false;
    bool awaitingPaint = false;
    Clock::time_point imageAt, paintStartedAt, paintedAt;
    PaintStartWatch paintStart;
    canvas->installEventFilter(&paintStart);
    QObject::connect(&model, &FloatingImageEditorModel::displayImageChanged, [&] {
        if (!awaitingImage)
            return;
        awaitingImage = false;
        awaitingPaint = true;
        imageAt = Clock::now();
    });
    QObject::connect(canvas, &EditorCanvas::framePainted, [&] {
        if (!awaitingPaint)
            return;
        awaitingPaint = false;
        paintedAt = Clock::now();
        paintStartedAt = paintStart.startedAt;
    });

    // The engine alone on the same 2048-pixel proxy, one render after each move (in the pause
    // between moves), so both are timed at the same load.
    editing::ConversionEngine engine(true);
    editing::NegativeConversionRecipe recipe = model.recipe();
    std::vector<double> moves, handled, reached, toPaint, painted, bare;
    for (int i = 0; i < 50; ++i) {
        awaitingImage = true;
        awaitingPaint = false;
        QKeyEvent key(QEvent::KeyPress, i % 2 ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
        const auto start = Clock::now();
        QCoreApplication::sendEvent(track, &key);
        const auto sent = Clock::now();
        if (!waitForMove([&] { return !awaitingImage && !awaitingPaint; }, 10000)) {
            std::fputs("A slider move was not painted.\n", stderr);
            return 1;
        }
        moves.push_back(std::chrono::duration<double, std::milli>(paintedAt - start).count());
        handled.push_back(std::chrono::duration<double, std::milli>(sent - start).count());
        reached.push_back(std::chrono::duration<double, std::milli>(imageAt - sent).count());
        toPaint.push_back(std::chrono::duration<double, std::milli>(paintStartedAt - imageAt).count());
        painted.push_back(std::chrono::duration<double, std::milli>(paintedAt - paintStartedAt).count());
        waitForMove([] { return false; }, 20);
        recipe.exposure = (i % 2) ? 0.5 : 0.6;
        const auto rendering = Clock::now();
        editing::renderPreview(engine, model.proxySource(), recipe, std::nullopt, {}, 2048.0 / 6000.0).get();
        bare.push_back(millisSince(rendering));
        waitForMove([] { return false; }, 20);
    }

    // The canvas's paint alone: the shown preview repainted at once, 20 times.
    waitForIdly([] { return false; }, 1500);  // the moves' own settle render passes
    std::vector<double> repaints;
    for (int i = 0; i < 20; ++i) {
        const auto repainting = Clock::now();
        canvas->repaint();
        repaints.push_back(millisSince(repainting));
    }

    // The settle render, from the last move's request to its image.
    settles = 0;
    const auto settling = Clock::now();
    model.schedulePreviewRender();
    waitFor([&] { return settles > 0; }, 60000);
    const double settleMs = std::chrono::duration<double, std::milli>(Clock::now() - settling).count() - 500;

    // The engine alone on the 4096-pixel settle source.
    std::vector<double> bareSettle;
    for (int i = 0; i < 10; ++i) {
        recipe.exposure = (i % 2) ? 0.5 : 0.6;
        const auto start = Clock::now();
        editing::renderPreview(engine, model.settleSource(), recipe, std::nullopt, {}, 4096.0 / 6000.0).get();
        bareSettle.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    std::vector<double> pairRatios;  // each move beside the bare render right after it
    for (size_t i = 0; i < moves.size(); ++i)
        pairRatios.push_back(moves[i] / bare[i]);
    const Figures slider = figures(moves);
    const Figures engineFigures = figures(bare);
    const Figures settleFigures = figures(bareSettle);
    std::printf("load average after the slider: %s\n", bench::loadAverage().c_str());
    std::printf("open 24 MP JPEG to its first preview with full-resolution sources: %.0f ms\n", openMs);
    std::printf("slider move to repainted canvas (50 moves): median %.1f ms, p95 %.1f ms\n", slider.median, slider.p95);
    std::printf("  the key's handling: median %.1f ms; to the new preview in the model: median %.1f ms; to the start of the paint: median %.1f ms; "
                "the paint: median %.1f ms\n",
                figures(handled).median, figures(reached).median, figures(toPaint).median, figures(painted).median);
    std::printf("  the canvas repainted at once with the shown preview (20 repaints): median %.1f ms\n", figures(repaints).median);
    std::printf("bare engine preview render, 2048 px (50 renders, one after each move): median %.1f ms, p95 %.1f ms; "
                "medians' ratio %.2f (median of each move's ratio to the render after it %.2f)\n",
                engineFigures.median, engineFigures.p95, slider.median / engineFigures.median, figures(pairRatios).median);
    std::printf("settle render after the 0.5 s pause: %.1f ms; bare engine at 4096 px (10 renders): median %.1f ms, p95 %.1f ms\n",
                settleMs, settleFigures.median, settleFigures.p95);
    controller.window()->hide();
    return 0;
}
