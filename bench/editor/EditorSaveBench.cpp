// Times one save of a 24 MP edit per format, split into its steps (decode, passes, render,
// resize, write with proof, sidecar, closeout), beside a plain libvips save of the same pixels,
// and the whole save through the editor model. A full-size JPEG is also timed as the save makes it
// for an edit that works on each pixel alone: decoded, rendered and encoded together, then written.
// Run with QT_QPA_PLATFORM=offscreen; the argument `jpeg` times only the full-size JPEG save (its
// steps, libvips alone, the whole save), for profiling.

// libvips before Qt: glib names a struct member "signals", which Qt defines as a keyword.
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QSignalSpy>

#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/FileIO/PositiveExportService.h"
#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/DenoisePass.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/passes/EditorRawDisplayDecode.h"
#include "app/editor/save/EditorSaveImageResizer.h"
#include "app/editor/save/EditorSaveJpegStream.h"
#include "app/editor/save/EditorSavePixelWriter.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/save/EditorSaveService.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/settings/PreferenceDefaults.h"
#include "bench/BenchLoad.h"
#include "bench/editor/BenchPhoto.h"
#include "platform/imageio/ImageSource.h"
#include "platform/prefs/Preferences.h"
#include "platform/threading/MemoryAllocator.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using Clock = std::chrono::steady_clock;
namespace writer = editing::AtomicExportFileWriter;

namespace {

// Fractional milliseconds on the steady clock, so a change of the system's wall time during a long
// save can't bend a figure.
double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the work once on the calling thread and returns its milliseconds. Only what finishes inside
// the lambda is counted, so work that returns a future or task must end in `.get()` there, as the
// calls below do.
template <typename Work>
double timed(Work work)
{
    const Clock::time_point start = Clock::now();
    work();
    return millisSince(start);
}

// The same sRGB pixels (16-bit, or 8-bit for a full-size JPEG) written by libvips alone, as a floor for the encoders.
double plainVipsSave(const platform::RasterImage& image, EditorSaveFormat format, const fs::path& out)
{
    return timed([&] {
        // The bitmap's own pixel type picks the band format, so the same function takes the 8-bit
        // copy of a full-size JPEG and the 16-bit pixels of the other rows.
        const bool eight = image.pixelType == platform::PixelType::uint8;
        // vips wraps this buffer without copying it, so `image` must stay alive until the save has
        // run. It does, since both saves finish inside this lambda.
        vips::VImage pixels = vips::VImage::new_from_memory(const_cast<uint8_t*>(image.bytes.data()), image.bytes.size(),
                                                           image.width, image.height, 4, eight ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT);
        // Raw memory carries no colour meaning. The tag tells `colourspace` below whether 16-bit
        // values have to be scaled down to 8 bits for the JPEG.
        pixels = pixels.copy(vips::VImage::option()->set("interpretation", eight ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_RGB16));
        // Both branches drop the fourth band and keep the three colours. Formats other than
        // `jpegMax` are written as LZW TIFF at the depth they came in; `main` never passes the DNG
        // here.
        if (format == EditorSaveFormat::jpegMax)
            pixels.colourspace(VIPS_INTERPRETATION_sRGB).extract_band(0, vips::VImage::option()->set("n", 3))
                .jpegsave(out.c_str(), vips::VImage::option()->set("Q", 100));
        else
            pixels.extract_band(0, vips::VImage::option()->set("n", 3))
                .tiffsave(out.c_str(), vips::VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW));
    });
}

// libvips alone on the same photo: the decode, the edit's exposure in linear light, and the JPEG
// at Q 100, the median of three runs.
double plainVipsDecodeRenderEncode(const fs::path& photo, double exposure, const fs::path& out)
{
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        runs.push_back(timed([&] {
            // Sequential access streams the file from top to bottom and allows a single pass, so
            // the photo is opened again in each run. vips is lazy: the pixels are decoded and
            // computed only when `jpegsave` pulls them, which is why one timer covers the whole
            // chain.
            vips::VImage image = vips::VImage::new_from_file(photo.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
            // scRGB is linear light, so exposure in stops is a plain factor: 0.4 gives 2^0.4,
            // about 1.32, on each colour value.
            image.colourspace(VIPS_INTERPRETATION_scRGB)
                .linear(std::pow(2.0, exposure), 0.0)
                .colourspace(VIPS_INTERPRETATION_sRGB)
                .jpegsave(out.c_str(), vips::VImage::option()->set("Q", 100));
        }));
    }
    // Sorting puts the median at index 1: runs of 310, 280 and 350 ms become 280, 310, 350 and
    // give 310.
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

}  // namespace

// Goes from the parts to the whole: the denoise pass, one table row per format, libvips alone,
// then complete saves through the model. All of it shares one photo, one recipe and one recovery
// journal, and the files live under a single temporary directory.
int main(int argc, char** argv)
{
    ovelmere::platform::settleMemoryAllocator();  // as the application does
    QApplication app(argc, argv);
    if (VIPS_INIT(argv[0]))
        return 1;
    const fs::path root = fs::temp_directory_path() / "ovelmere-editor-save-bench";
    // Clears what a stopped run may have left. The preferences and the store data live here too,
    // so no earlier settings or edits reach this run.
    fs::remove_all(root);
    fs::create_directories(root / "data");
    const fs::path photo = root / "photo.jpg";
    ovelmere::bench::writeBenchPhoto(photo, 95);
    platform::Preferences preferences(root / "preferences.json");
    registerPreferenceDefaults(preferences);
    EditorSaveRecoveryJournal journal(preferences);
    // Taken after the photo is written and handed to each write below, so the photo must not be
    // rewritten from here on.
    const writer::ExistingFileIdentity identity = *writer::existingFileIdentity(photo).identity;
    editing::NegativeConversionRecipe recipe;
    // The recipe has to stay one for which `perPixelRenderStages` returns a value, because the
    // streamed JPEG step dereferences that result.
    recipe.conversionStage = editing::ConversionStage::identity;
    recipe.exposure = 0.4;
    recipe.contrast = 10;
    editing::ConversionEngine engine(true);
    const bool jpegOnly = argc > 1 && std::string(argv[1]) == "jpeg";

    // The full-resolution passes of an edit with denoise, by the classical stand-in (no model
    // files here): the full-strength run and the blend at the edit's amount, once.
    if (!jpegOnly) {
        // The decode stays outside both timers. Source and processed raster are local to this
        // block, so their handles are gone before the formats are timed.
        const editing::RasterHandle source = decodeRAWDisplay(photo).get().image;
        editing::DenoisePass denoise(std::make_shared<editing::ClassicalDenoiseModel>());
        editing::RasterHandle processed;
        // The result is kept because the blend needs it. The blend's own result is dropped, as
        // only its time counts.
        const double run = timed([&] { processed = *denoise.denoisedImage(source).get().value; });
        const double blend = timed([&] {
            editing::DenoisePass::blended(source, processed, 50, editing::DenoisePass::BlendMode::full).get();
        });
        std::printf("full-resolution denoise (classical stand-in): run %.0f ms, blend %.0f ms\n", run, blend);
    }

    std::printf("step times in ms, 6000 x 4000 photo, an edit without denoise, heal or sharpen\n");
    std::printf("%-10s %8s %8s %8s %8s %8s %10s %8s %9s %10s\n", "format", "decode", "passes", "render", "bitmap", "resize",
                "write+proof", "sidecar", "closeout", "plain vips");
    // One table row. An empty `longEdge` means full size.
    struct Run {
        EditorSaveFormat format;
        std::optional<int> longEdge;
        const char* name;
    };
    for (const Run run : {Run{EditorSaveFormat::jpegMax, std::nullopt, "JPEG"}, Run{EditorSaveFormat::jpegMax, 2000, "JPEG 2000"},
                          Run{EditorSaveFormat::tiff16, std::nullopt, "TIFF 16"}, Run{EditorSaveFormat::linearDNG, std::nullopt, "DNG"}}) {
        const EditorSaveFormat format = run.format;
        const char* name = run.name;
        // With `jpeg` only the first row passes: the 2000-pixel JPEG is stopped by its long edge,
        // the TIFF and the DNG by their format.
        if (jpegOnly && (format != EditorSaveFormat::jpegMax || run.longEdge))
            continue;
        // Both JPEG rows give `saved.jpg`, so each row has to remove its file at the end.
        const fs::path out = root / (std::string("saved.") + (format == EditorSaveFormat::jpegMax ? "jpg"
                                                               : format == EditorSaveFormat::tiff16 ? "tif" : "dng"));
        editing::ImageHandle full;
        // Decoded anew for each row, so no format profits from the one before it.
        const double decode = timed([&] {
            full = decodeRAWDisplayImage(photo).get().image;
        });
        const double passes = 0;  // nothing to heal, denoise or sharpen in this edit
        editing::ImageHandle rendered;
        const double render = timed([&] { rendered = *engine.renderExportImage(full, recipe, std::nullopt, std::nullopt).get().value; });
        // A full-size JPEG is narrowed to 8 bits while it is encoded, within the write.
        const bool narrowedInWrite = format == EditorSaveFormat::jpegMax && !run.longEdge;
        platform::RasterImage bitmap;
        // For a full-size JPEG the column shows 0 and `bitmap` stays empty; later steps must test
        // `narrowedInWrite` before they use it.
        const double toBitmap = narrowedInWrite ? 0 : timed([&] {
            bitmap = editing::PositiveExportService::sRgbBitmap(*rendered, platform::PixelType::uint16);
        });
        // The DNG and the full-size JPEG skip this step. The TIFF goes through it with no long
        // edge, so its figure is the cost of finding nothing to resize. The result is a variant,
        // and `std::get` throws if it holds anything but an image.
        const double resize = timed([&] {
            if (format != EditorSaveFormat::linearDNG && !narrowedInWrite)
                bitmap = std::get<platform::RasterImage>(EditorSaveImageResizer::resizedIfNeededNow(std::move(bitmap), run.longEdge));
        });
        // Made before the write, which moves `bitmap` away, and outside the timers, so neither the
        // copy nor the narrowing to 8 bits is charged to a step.
        const platform::RasterImage vipsCopy = narrowedInWrite ? editing::PositiveExportService::sRgbBitmapNarrowedTo8(*rendered) : bitmap;
        EditorSaveRecoveryRecord record;
        record.id = QUuid::createUuid();
        record.destinationPath = out.string();
        record.cleanupPaths = {out.string()};
        record.sidecarPath = out.string() + ".ovelmere.json";
        // The record must be in the journal before the write starts, since the write's callback
        // files the content proof under this id, and closeout looks it up by the same id.
        journal.upsertRecord(record);
        const EditorSaveChoice choice{.url = out.string(), .format = format, .maxLongEdge = run.longEdge};
        const double write = timed([&] {
            // Runs within the write, so the journal's work is part of the "write+proof" figure.
            const auto proved = [&](const writer::FileContentProof& proof) { journal.recordDestinationContentProof(record.id, proof); };
            if (narrowedInWrite)
                writeSavedJpeg(choice, rendered, photo.string(), identity, false, std::nullopt, proved);
            else
                writeSavedPixels(choice, std::move(bitmap), photo.string(), identity, false, std::nullopt, proved);
        });
        const double sidecar = timed([&] {
            EditorSaveService::writeSidecarNow(EditorSaveService::makeSidecar(recipe, photo.string(), out.string()),
                                               {*record.sidecarPath, false, std::nullopt}, record.id, journal);
        });
        // Reads the stored proof back, computes a new one from the file on disk and compares them.
        // A mismatch is printed and the run goes on. Progress is noted before the record is
        // retired.
        const double closeout = timed([&] {
            const auto proof = journal.destinationContentProof(record.id);
            if (!proof || writer::contentProof(out) != *proof)
                std::printf("the destination no longer matches its proof\n");
            journal.updateCloseoutProgress(record.id, true, true, std::nullopt);
            journal.retireCompletedRecord(record.id);
        });
        // The DNG has no libvips counterpart here and shows 0. The others write beside the real
        // output under a prefixed name, such as `vips-saved.jpg`.
        const double vips = format == EditorSaveFormat::linearDNG
                                ? 0
                                : plainVipsSave(vipsCopy, format, root / (std::string("vips-") + out.filename().string()));
        std::printf("%-10s %8.0f %8.0f %8.0f %8.0f %8.0f %10.0f %8.1f %9.0f %10.0f\n", name, decode, passes, render, toBitmap,
                    resize, write, sidecar, closeout, vips);
        // Leaves the destination free for the streamed save below and for the next row.
        fs::remove(out);
        fs::remove(out.string() + ".ovelmere.json");
        if (narrowedInWrite) {
            // The save's own way for such an edit: rendered and encoded while the photo is decoded.
            StreamedJpegSave streamed;
            // The three steps overlap, so they can only be timed as one figure. `streamed` is
            // declared outside because the write that follows needs the encoded bytes.
            const double together = timed([&] {
                streamed = encodeSaveJpegWhileDecoding(photo, *editing::perPixelRenderStages(recipe, std::nullopt), choice).get();
            });
            // Same paths under a new id, as the first record is already retired and this write
            // files a proof of its own.
            EditorSaveRecoveryRecord again = record;
            again.id = QUuid::createUuid();
            journal.upsertRecord(again);
            // Without an encoded JPEG nothing is written, so the time is near zero and the printed
            // line says that no file was made.
            const double streamedWrite = timed([&] {
                const auto proved = [&](const writer::FileContentProof& proof) { journal.recordDestinationContentProof(again.id, proof); };
                if (streamed.jpeg)
                    writeSavedEncodedJpeg(choice, streamed.jpeg, photo.string(), identity, false, std::nullopt, proved);
            });
            journal.updateCloseoutProgress(again.id, true, true, std::nullopt);
            journal.retireCompletedRecord(again.id);
            std::printf("%-10s decode + render + encode together %.0f ms%s, write + proof %.0f ms\n", name, together,
                        streamed.jpeg ? "" : " (no file made)", streamedWrite);
            fs::remove(out);
        }
    }

    if (jpegOnly) {
        const double fileDecode = timed([&] {
            platform::decodeImage(photo, {.pixelType = platform::PixelType::float32,
                                          .encoding = platform::ColorEncoding::linearSrgb,
                                          .integersAsDecoded = true});
        });
        std::printf("of the decode, the file's pixels alone (8-bit RGBA): %.0f ms\n", fileDecode);
    }
    // Only the recipe's exposure is passed on. Its contrast of 10 is left out, so this is a lower
    // bound and not the same edit.
    std::printf("libvips alone, decode + exposure in linear light + JPEG at Q 100: %.0f ms; load average %s\n",
                plainVipsDecodeRenderEncode(photo, recipe.exposure, root / "vips-whole.jpg"), bench::loadAverage().c_str());

    // The whole save through the editor model, panel answered at once.
    EditorStoreNoticeBox notices;
    EditorRecipeStore recipes(root / "data", notices);
    EditorPersonLabelStore labels(root / "data", notices);
    EditorSaveDestinationCoordinator claims;
    // Holds plain pointers to the locals above. They are declared before the model and so
    // destroyed after it.
    EditorServices services;
    services.preferences = &preferences;
    services.recipes = &recipes;
    services.personLabels = &labels;
    services.notices = &notices;
    services.claims = &claims;
    services.saveJournal = &journal;
    // The panel lambda captures this by reference, so `timeWholeSave` chooses the next answer by
    // assigning to it.
    EditorSaveFormat format = EditorSaveFormat::jpegMax;
    // The outer lambda is no coroutine. It passes the choice as a parameter to an inner one
    // without captures, because a coroutine keeps its parameters in its own frame, while captures
    // live in the lambda object and could be gone when it resumes.
    services.presentSavePanel = [&root, &format](QWidget*, std::string, int) -> QCoro::Task<std::optional<EditorSaveChoice>> {
        return [](EditorSaveChoice choice) -> QCoro::Task<std::optional<EditorSaveChoice>> { co_return choice; }(
            EditorSaveChoice{.url = (root / "whole.out").string(), .format = format});
    };
    coreapi::ImageRecord record{};
    record.id = 1;
    record.filePath = photo.string();
    record.fileName = "photo.jpg";
    record.fileExtension = "jpg";
    FloatingImageEditorModel model(record, services);
    QCoro::waitFor(model.load());
    // The display image may arrive after `load` is done, so events are processed until it is there
    // and the first timed save doesn't include that wait.
    while (model.displayImage().isNull())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One save of the model's edit in the format, timed to its end.
    const auto timeWholeSave = [&](EditorSaveFormat each, const char* label) {
        format = each;
        // Every format saves to the same `whole.out`, so the last photo and sidecar are removed
        // before the clock starts.
        fs::remove(root / "whole.out");
        fs::remove(root / "whole.out.ovelmere.json");
        // Connected before the save begins. `wait` runs the event loop, for at most 600,000 ms, or
        // ten minutes.
        QSignalSpy finished(&model, &FloatingImageEditorModel::saveFinished);
        const Clock::time_point start = Clock::now();
        model.saveEditedPhoto();
        finished.wait(600000);
        std::printf("whole save through the editor, %s: %.0f ms\n", label, millisSince(start));
    };
    model.setRecipe(recipe, QStringLiteral("Bench"));
    timeWholeSave(EditorSaveFormat::jpegMax, "JPEG");
    if (jpegOnly) {
        // The same edit saved again by the same model, to set a repeat beside the first save.
        timeWholeSave(EditorSaveFormat::jpegMax, "JPEG, again");
        fs::remove_all(root);
        return 0;
    }
    timeWholeSave(EditorSaveFormat::tiff16, "TIFF 16");
    timeWholeSave(EditorSaveFormat::linearDNG, "DNG");
    // The same JPEG save of an edit denoised at 50 by the stand-in.
    editing::NegativeConversionRecipe denoised = recipe;
    denoised.denoiseAmount = 50;
    // Differs from the first JPEG save only in the denoise amount, so the gap between the two
    // figures is what denoising adds.
    model.setRecipe(denoised, QStringLiteral("Bench"));
    timeWholeSave(EditorSaveFormat::jpegMax, "JPEG denoised at 50");
    fs::remove_all(root);
    return 0;
}
