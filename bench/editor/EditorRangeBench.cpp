// Times range sampling on a 24 MP photo: a luminance-range click from the gesture to its committed
// contribution, first right after arming (the click waits for the session's full-resolution
// decode, five sessions) and then on the decoded source (ten clicks right after the last sample,
// ten on a settled editor), and beside them the engine's bare patch measurement of the same points
// on the decoded image and the bare decode. Run with QT_QPA_PLATFORM=offscreen.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QUndoStack>
#include <qcoro/qcorotask.h>

#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "bench/BenchLoad.h"
#include "bench/editor/BenchEditorServices.h"
#include "bench/editor/BenchPhoto.h"
#include "bench/editor/BenchTiming.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::figures;
using bench::millisSince;
using bench::waitFor;

namespace {

// Where the i-th click lands, in display units: a walk over the frame's inner part.
editing::PointD clickPoint(int i)
{
    return {0.15 + 0.07 * (i % 10), 0.2 + 0.15 * ((i / 10) % 4)};
}

const QString kAdded = QStringLiteral("Tone sample added. Keep clicking or draw another rectangle; choose Finish when done.");

// One click of the armed session to its committed sample; negative when it was not committed.
double timeClick(EditorRangeSession& range, editing::PointD point)
{
    const auto start = Clock::now();
    range.sampleRangePoint(point);
    if (!waitFor([&] { return !range.isSampling(); }, 300000) || range.message() != kAdded)
        return -1;
    return millisSince(start);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const fs::path root = fs::temp_directory_path() / "ovelmere-editor-range-bench";
    const fs::path photo = bench::preparedBenchPhoto(root);
    std::printf("load average before: %s\n", bench::loadAverage().c_str());

    bench::BenchEditorServices editor(root);
    QUndoStack undo;
    const std::unique_ptr<FloatingImageEditorModel> opened = bench::openBenchModel(photo, editor.services, undo);
    if (!opened)
        return 1;
    FloatingImageEditorModel& model = *opened;
    waitFor([] { return false; }, 1500);

    EditorRangeSession& range = model.rangeSession();
    std::vector<double> first;
    std::vector<double> later;
    std::vector<double> laterSpaced;
    for (int session = 0; session < 5; ++session) {
        // Arming starts the decode; the click at once waits for it.
        const auto start = Clock::now();
        range.beginRangeMaskSession(editing::MaskKind::luminanceRange, std::nullopt, editing::MaskCombineMode::add, true);
        const double click = timeClick(range, clickPoint(session));
        if (click < 0) {
            std::fprintf(stderr, "The first click was not committed: %s\n", range.message().value_or(QString()).toUtf8().constData());
            return 1;
        }
        first.push_back(millisSince(start));
        for (int i = 0; i < 4; ++i) {
            // Two clicks right after the last sample (its preview render still runs on the engine's
            // queue), then two once the editor has settled.
            const bool spaced = i >= 2;
            if (spaced)
                waitFor([] { return false; }, 1500);
            const double next = timeClick(range, clickPoint(session * 4 + i + 5));
            if (next < 0) {
                std::fprintf(stderr, "A later click was not committed: %s\n", range.message().value_or(QString()).toUtf8().constData());
                return 1;
            }
            (spaced ? laterSpaced : later).push_back(next);
        }
        range.endRangeMaskSession();
        while (undo.canUndo())
            undo.undo();  // the next session makes its layer again from nothing
        waitFor([] { return false; }, 300);
    }

    // The engine alone: the same measurement on the decoded image, with the edit of the clicks.
    const auto decoding = Clock::now();
    const editing::ImageHandle full = editing::NegativeImageLoader::loadFullResolution(photo).get();
    const double decodeMs = millisSince(decoding);
    std::vector<double> bare;
    for (int i = 0; i < 20; ++i) {
        const std::optional<editing::PointD> source = model.sourceUnitPoint(clickPoint(i + 5));
        const auto start = Clock::now();
        const auto measured = editing::measureRangeMaskPatch(model.engine(), full, model.recipe(), std::nullopt, *source).get();
        bare.push_back(millisSince(start));
        if (!measured.ok()) {
            std::fprintf(stderr, "The bare measurement failed.\n");
            return 1;
        }
    }

    const Figures withDecode = figures(first);
    const Figures decoded = figures(later);
    const Figures settled = figures(laterSpaced);
    const Figures engineFigures = figures(bare);
    std::printf("arm + first click to committed sample, 24 MP (5 sessions): median %.0f ms, p95 %.0f ms\n", withDecode.median,
                withDecode.p95);
    std::printf("later click right after the last sample (10 clicks): median %.1f ms, p95 %.1f ms\n", decoded.median, decoded.p95);
    std::printf("later click on a settled editor (10 clicks): median %.1f ms, p95 %.1f ms\n", settled.median, settled.p95);
    std::printf("bare engine patch measurement, 24 MP (20 points): median %.1f ms, p95 %.1f ms\n", engineFigures.median,
                engineFigures.p95);
    std::printf("bare full-resolution decode, 24 MP (once): %.0f ms\n", decodeMs);
    std::printf("load average after:  %s\n", bench::loadAverage().c_str());
    model.stopBackgroundWork();
    model.closeRecipePersistence();
    return 0;
}
