#include "app/editor/save/EditorSaveJpegStream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "EditingCore/FileIO/PositiveExportService.h"
#include "app/editor/passes/EditorRawDisplayDecode.h"
#include "app/editor/save/EditorSavePixelWriter.h"

namespace ovelmere {

namespace {

// The rows the decode has completed, waited on by the encoder's workers.
class DecodedRows {
public:
    void completed(int rows)
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_rows = rows;
        }
        m_arrived.notify_all();
    }
    void ended()
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_ended = true;
        }
        m_arrived.notify_all();
    }
    // Whether rows [0, rows) are complete, waiting until they are or the decode has ended.
    bool waitFor(int rows)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_arrived.wait(guard, [&] { return m_ended || m_rows >= rows; });
        return m_rows >= rows;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    int m_rows = 0;
    bool m_ended = false;
};

StreamedJpegSave encodeNow(const std::filesystem::path& source, const std::vector<editing::PixelStage>& stages,
                           const EditorSaveChoice& choice)
{
    DecodedRows decoded;
    std::shared_ptr<editing::FloatImage> image;
    std::atomic<bool> rendered = false;  // some rows of the image were rendered in place
    std::atomic<bool> incomplete = false;  // some strip was encoded from rows that never came
    std::optional<std::vector<std::uint8_t>> jpeg;
    bool encodeFailed = false;
    std::thread encoder;

    // The strip encoder asks each whole row once: it is rendered in place, then narrowed.
    const platform::PixelAreaSource rows = [&](int left, int top, int width, int height, std::uint8_t* out, std::size_t stride) {
        if (left != 0 || width != image->width() || !decoded.waitFor(top + height)) {
            incomplete = true;
            return;
        }
        rendered = true;
        for (int y = top; y < top + height; ++y) {
            float* row = image->row(y);
            for (const editing::PixelStage& stage : stages)
                stage(row, width);
        }
        editing::PositiveExportService::narrowRowsTo8(*image, top, height, out, stride);
    };
    const auto started = [&](const std::shared_ptr<editing::FloatImage>& made) {
        image = made;
        if (choice.maxLongEdge && *choice.maxLongEdge < std::max(made->width(), made->height()))
            return;  // reduced from the render: the decode goes on alone
        try {
            encoder = std::thread([&, width = made->width(), height = made->height()] {
                try {
                    jpeg = encodeSavedJpegAhead(choice, source.string(), width, height, rows);
                } catch (const std::exception&) {
                    encodeFailed = true;
                }
            });
        } catch (const std::system_error&) {
            // No thread to encode on: the decode goes on alone and the render follows it.
        }
    };
    const auto finishEncode = [&] {
        decoded.ended();
        if (encoder.joinable())
            encoder.join();
    };
    std::shared_ptr<editing::FloatImage> read;
    try {
        read = decodeRAWDisplayImageStraight(source, started, [&decoded](int complete) { decoded.completed(complete); });
    } catch (...) {  // an allocation failure: the encoder's workers are let go before it travels on
        finishEncode();
        throw;
    }
    finishEncode();
    if (!read)
        return {};
    if (jpeg && !encodeFailed && !incomplete)
        return {std::make_shared<const std::vector<std::uint8_t>>(std::move(*jpeg)), nullptr};
    if (rendered)
        return {};
    return {nullptr, std::move(read)};
}

}  // namespace

std::future<StreamedJpegSave> encodeSaveJpegWhileDecoding(std::filesystem::path source, std::vector<editing::PixelStage> stages,
                                                          EditorSaveChoice choice)
{
    const bool heavy = editing::NegativeImageLoader::hasExtensionIn(source, editing::NegativeImageLoader::heavyDecodeExtensions());
    return editing::NegativeImageLoader::runOnPool(heavy, [source = std::move(source), stages = std::move(stages), choice = std::move(choice)] {
        return encodeNow(source, stages, choice);
    });
}

}  // namespace ovelmere
