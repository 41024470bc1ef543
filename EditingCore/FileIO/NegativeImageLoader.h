#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/NegativeConversionJob.h"
#include "EditingCore/Image/FloatImage.h"
#include "platform/imageio/RasterImage.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing {

// Decoded images are shared read-only: an operation that has nothing to change hands back the
// very object it was given.
using SharedImage = std::shared_ptr<const FloatImage>;

// The engine's file loader: which files it takes, the decode queues every decode runs on, and
// the loading operations. Loaded images are float RGBA in linear sRGB, upright.
namespace NegativeImageLoader {

// Lower-case extensions, without the dot.
const std::set<std::string>& supportedFileExtensions();  // 12: jpg jpeg tif tiff png heic nef dng cr2 cr3 arw raf
const std::set<std::string>& rawFileExtensions();        // 6: nef dng cr2 cr3 arw raf
const std::set<std::string>& heavyDecodeExtensions();    // the RAW ones plus tif and tiff

// The lower-cased text after the last dot of the file name; empty when there is none.
std::string lowercaseExtension(const std::filesystem::path& file);
bool hasExtensionIn(const std::filesystem::path& file, const std::set<std::string>& extensions);
inline bool isRaw(const std::filesystem::path& file) { return hasExtensionIn(file, rawFileExtensions()); }

// Thrown through the loading futures. Every case names the file concerned.
class LoaderError : public std::runtime_error {
public:
    enum class Kind {
        onlineOnly,    // "Online-only file not downloaded: <name>"
        unreadable,    // "Cannot read <name>"
        decodeFailed,  // "Cannot decode <name>"
    };
    LoaderError(Kind kind, std::filesystem::path url, std::string detail = {});

    Kind kind() const { return m_kind; }
    const std::filesystem::path& url() const { return m_url; }
    // The user-facing text (also what()); no final full stop.
    std::string errorDescription() const { return what(); }
    // The decoder's own explanation, for the log; may be empty.
    const std::string& detail() const { return m_detail; }

private:
    Kind m_kind;
    std::filesystem::path m_url;
    std::string m_detail;
};

// Light pool size for a number of active processors: max(4, processors - 2).
int lightPoolSize(unsigned activeProcessors);

// One queue of the heavy pool (3 queues, RAW and TIFF decodes) or the light pool, chosen
// round-robin by one counter shared by both pools. Pools are built on first use and live
// for the process. Any thread may call.
platform::SerialQueue& queue(bool heavy);

// Runs `work` on a queue of the chosen pool; the future carries its value or its exception.
template <typename Work>
auto runOnPool(bool heavy, Work work) -> std::future<decltype(work())>
{
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    queue(heavy).async([task] { (*task)(); });
    return result;
}

// Throws LoaderError::onlineOnly for a sync provider's placeholder (its attribute alone decides,
// nothing is read) and LoaderError::unreadable when the file cannot be read.
void checkReadable(const std::filesystem::path& file);

// The image shrunk so its long edge is at most maxPixelSize (never enlarged), upright.
// Runs on the heavy pool for RAW and TIFF files, else on the light pool. The future throws
// LoaderError.
std::future<SharedImage> loadDownsampled(std::filesystem::path file, int maxPixelSize);
// A first look at a JPEG while its full decode runs: decoded at 1/2, 1/4 or 1/8 of its size
// while the decoder reads it, then reduced to the size `downsampled(full, maxPixelSize)` gives,
// upright, with the upright size of the full image. Empty for other files, for placeholders and
// when the file cannot be read.
struct QuickPreview {
    SharedImage image{};
    int fullWidth = 0;
    int fullHeight = 0;
};
std::future<QuickPreview> loadQuickPreview(std::filesystem::path file, int maxPixelSize);
// The image at its own full size, upright; RAW files are developed with neutral settings and
// fall back to the ordinary decoders when the RAW decoder cannot read them.
std::future<SharedImage> loadFullResolution(std::filesystem::path file);
// The same with the image's reduction to the size `downsampled(image, reducedLongEdge)` gives
// (the same object when the image is within that edge). An opaque photo without a profile is
// reduced from its rows already decoded while the rest decodes (the values `downsampled` gives);
// for other photos, and sizes that reduce by whole factors, `reduced` is null: reduce the image.
struct FullResolution {
    SharedImage image{};
    SharedImage reduced{};
};
std::future<FullResolution> loadFullResolution(std::filesystem::path file, int reducedLongEdge);
// The same decode on the calling thread, for callers that run it on a queue of their choice.
SharedImage readFullResolution(const std::filesystem::path& file);

// The engine's image of a decoded raster of any pixel type and encoding, converted on all cores.
SharedImage imageOf(const platform::RasterImage& decoded);

// cameraRaw for a RAW extension, otherwise rgbScan; never automatic.
InputSource suggestedInputSource(const std::filesystem::path& file);

}  // namespace NegativeImageLoader

// Which inputs a conversion job can take, and which of its two files feeds each.
bool supports(const NegativeConversionJob& job, InputSource source);
std::filesystem::path inputURL(const NegativeConversionJob& job, InputSource source);

}  // namespace ovelmere::editing
