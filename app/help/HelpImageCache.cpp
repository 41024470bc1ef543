/*
 * Reads illustrations in the background and keeps the results by path, together with their byte
 * costs, last uses and pin counts. load() starts a read, finishLoad() drops results of an earlier
 * generation, and store() books the cost and evicts down to the budget. A failed read is stored as
 * an empty optional without a cost, so it takes no part in eviction. reset() empties everything
 * and startGeneration() opens the cache again; both raise the generation that ties reads and pins
 * to their period.
 */
#include "app/help/HelpImageCache.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QByteArrayView>
#include <QFile>
#include <QtEndian>
#include <QImageReader>
#include <QPointer>

#include "app/help/HelpTopicLoader.h"
#include "platform/files/ContentFile.h"
#include "platform/imageio/ExifPropertyReader.h"
#include "platform/imageio/PropertyInput.h"

namespace ovelmere::help {

namespace {

constexpr int kLargestSidePx = 1'048'576;
constexpr int kUnknownSizeMaximumPx = 2880;

// The horizontal and vertical resolution, in dots per inch, a file declares; each none when undeclared.
struct DeclaredResolution {
    std::optional<double> x, y;
};

// A PNG declares its resolution in a pHYs chunk before the image data; unit 0 gives only the aspect ratio.
DeclaredResolution pngResolution(QIODevice& file)
{
    // Chunks start after the 8-byte signature, each made of a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum.
    qint64 at = 8;
    while (file.seek(at)) {
        uchar head[8];
        if (file.read(reinterpret_cast<char*>(head), 8) != 8)
            return {};
        const QByteArrayView type(head + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return {};
        const quint32 length = qFromBigEndian<quint32>(head);
        if (type == "pHYs") {
            uchar data[9];
            if (length != 9 || file.read(reinterpret_cast<char*>(data), 9) != 9 || data[8] != 1)
                return {};
            // The chunk counts pixels per metre: 2835 gives 2835 * 0.0254, about 72 dots per inch.
            return {qFromBigEndian<quint32>(data) * 0.0254, qFromBigEndian<quint32>(data + 4) * 0.0254};
        }
        // Steps over header, data and checksum: an IHDR of 13 bytes at 8 leads to 8 + 8 + 13 + 4 =
        // 33. The addition is 64-bit, so a huge length cannot wrap back.
        at += 8 + qint64(length) + 4;
    }
    return {};
}

// A JPEG declares its resolution in the JFIF segment that follows the start marker (unit 1 is dots per
// inch, 2 dots per centimetre, 0 only the aspect ratio) or, failing that, in its Exif block.
DeclaredResolution jpegResolution(QFile& file)
{
    uchar segment[18];
    if (!file.seek(0) || file.read(reinterpret_cast<char*>(segment), 18) != 18)
        return {};
    if (segment[2] == 0xFF && segment[3] == 0xE0 && QByteArrayView(segment + 6, 5) == QByteArrayView("JFIF\0", 5)) {
        // A density of 118 per centimetre becomes 118 * 2.54 = 299.72 per inch. Any other unit
        // gives 0 and falls through to Exif.
        const double perInch = segment[13] == 1 ? 1 : segment[13] == 2 ? 2.54 : 0;
        if (perInch != 0)
            return {qFromBigEndian<quint16>(segment + 14) * perInch, qFromBigEndian<quint16>(segment + 16) * perInch};
    }
    platform::DescriptorPropertyInput input(file.handle(), file.size());
    const std::optional<platform::ExifPropertyGroups> groups = platform::readExifPropertyGroups(input);
    if (!groups)
        return {};
    return {groups->dpiWidth, groups->dpiHeight};
}

// The resolution `file` declares, read from the file itself: Qt's decoders fill an undeclared resolution
// with the screen's, so the decoded image cannot tell a declared 96 DPI from none. Other formats than
// PNG and JPEG take the decoded value, counting Qt's default as undeclared.
DeclaredResolution declaredResolution(QFile& file, const QImage& decoded)
{
    const QByteArray start = file.seek(0) ? file.read(8) : QByteArray();
    if (start.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return pngResolution(file);
    if (start.startsWith("\xFF\xD8"))
        return jpegResolution(file);
    const int defaultDotsPerMeter = QImage(1, 1, QImage::Format_ARGB32).dotsPerMeterX();
    const auto declared = [defaultDotsPerMeter](int dotsPerMeter) -> std::optional<double> {
        if (dotsPerMeter == defaultDotsPerMeter)
            return std::nullopt;
        return dotsPerMeter * 0.0254;
    };
    return {declared(decoded.dotsPerMeterX()), declared(decoded.dotsPerMeterY())};
}

}  // namespace

HelpImageCache::HelpImageCache(QObject* parent)
    : QObject(parent)
    , m_readImage(&HelpImageCache::readHelpImage)
{
}

// The pointer leads into the map: it holds until the entry is evicted or the cache is reset, so
// callers look it up anew.
HelpImageCache::Entry HelpImageCache::image(const QString& path) const
{
    const auto found = m_images.find(path);
    return found == m_images.end() ? nullptr : &found->second;
}

void HelpImageCache::touch(const QString& path)
{
    // Only paths with a cost get a stamp, which keeps failed and unread paths out of m_lastUse.
    if (!m_byteCost.contains(path))
        return;
    m_lastUse[path] = ++m_useClock;
}

void HelpImageCache::load(const QString& path)
{
    if (!m_acceptsLoads)
        return;
    // A failed read counts as stored too, so a broken file is not read again before reset().
    if (m_images.contains(path)) {
        touch(path);
        return;
    }
    if (!m_inFlight.insert(path).second)
        return;
    // The cache may be gone when the read finishes; the guarded pointer is null then and the
    // result is dropped.
    QPointer<HelpImageCache> self(this);
    const uint64_t generation = m_generation;
    HelpTopicLoader::readOnHelpQueue<std::optional<HelpImage>>(
        path, m_readImage, [self, path, generation](std::optional<HelpImage> image) {
            if (self)
                self->finishLoad(path, generation, std::move(image));
        });
}

void HelpImageCache::finishLoad(const QString& path, uint64_t generation, std::optional<HelpImage> image)
{
    // Must come before the erase: after a reset the same path may be in flight again for the new
    // generation, and a late result must not clear that mark.
    if (generation != m_generation)
        return;
    m_inFlight.erase(path);
    store(path, std::move(image));
}

void HelpImageCache::store(const QString& path, std::optional<HelpImage> image)
{
    // Takes the old cost out before the entry is replaced, so m_totalBytes stays the sum of
    // m_byteCost.
    if (const auto cost = m_byteCost.find(path); cost != m_byteCost.end()) {
        m_totalBytes -= cost->second;
        m_byteCost.erase(cost);
        m_lastUse.erase(path);
    }
    // Presence and cost are taken before the move below empties the image.
    const bool hasImage = image.has_value();
    const int64_t cost = hasImage ? byteCost(image->image) : 0;
    m_images[path] = std::move(image);
    emit imagesChanged(path);
    if (!hasImage)
        return;
    m_byteCost[path] = cost;
    m_totalBytes += cost;
    touch(path);
    // The new picture is protected, so one larger than the whole budget still stays instead of
    // vanishing as soon as it arrives.
    evict(&path);
}

// Drops unpinned pictures, oldest stamp first, until the total fits. With a budget of 100 and
// costs of 60 (stamp 1) and 50 (stamp 2), the first goes and 50 remains. The total may stay above
// the budget when what is left is pinned or protected.
void HelpImageCache::evict(const QString* protecting)
{
    if (m_totalBytes <= m_byteBudget)
        return;
    // Paths are copied because the loop below erases from the maps, and the signal still needs the
    // path afterwards.
    std::vector<QString> candidates;
    for (const auto& [path, cost] : m_byteCost)
        if ((!protecting || path != *protecting) && !m_pins.contains(path))
            candidates.push_back(path);
    std::stable_sort(candidates.begin(), candidates.end(), [this](const QString& a, const QString& b) {
        const auto stamp = [this](const QString& p) {
            const auto found = m_lastUse.find(p);
            return found == m_lastUse.end() ? uint64_t(0) : found->second;
        };
        return stamp(a) < stamp(b);
    });
    for (const QString& path : candidates) {
        if (m_totalBytes <= m_byteBudget)
            break;
        m_totalBytes -= m_byteCost[path];
        m_byteCost.erase(path);
        m_lastUse.erase(path);
        m_images.erase(path);
        emit imagesChanged(path);
    }
}

HelpImageCache::Pin HelpImageCache::pin(const QString& path)
{
    // While loads are refused nothing is counted. The pin returned then is harmless to release: no
    // count is found, or the generation has moved on.
    if (m_acceptsLoads) {
        ++m_pins[path];
        touch(path);
    }
    return {path, m_generation};
}

void HelpImageCache::unpin(const Pin& pin)
{
    if (pin.generation != m_generation)
        return;
    const auto found = m_pins.find(pin.path);
    if (found == m_pins.end())
        return;
    if (--found->second <= 0)
        m_pins.erase(found);
    // Stamped before evicting, so the picture just released is the last candidate to go.
    touch(pin.path);
    evict(nullptr);
}

void HelpImageCache::reset()
{
    // Reads still running carry the old number, so finishLoad() ignores them.
    ++m_generation;
    m_acceptsLoads = false;
    std::vector<QString> dropped;
    for (const auto& entry : m_images)
        dropped.push_back(entry.first);
    m_images.clear();
    m_inFlight.clear();
    m_byteCost.clear();
    m_lastUse.clear();
    m_pins.clear();
    m_totalBytes = 0;
    // Signals go out only once all maps are empty, so listeners that look up a path find nothing
    // stale.
    for (const QString& path : dropped)
        emit imagesChanged(path);
}

// Clears no entries or counts; that is the work of reset(), which comes first when a window's
// state must go. Raising the number again also voids pins handed out in between.
void HelpImageCache::startGeneration()
{
    ++m_generation;
    m_acceptsLoads = true;
}

// Gives the limit for the longest side that brings the displayed width to 1440. A stored 4000 x
// 3000 picture shown upright is 3000 wide, so the limit is 4000 * 1440 / 3000 = 1920. Division
// rounds up, and the result never exceeds the real longest side.
int HelpImageCache::maximumPixelSize(int widthPx, int heightPx, bool transposed)
{
    // An unknown size arrives as -1 x -1 and takes this branch.
    if (widthPx < 1 || heightPx < 1 || widthPx > kLargestSidePx || heightPx > kLargestSidePx)
        return kUnknownSizeMaximumPx;
    const int64_t longest = std::max(widthPx, heightPx);
    const int64_t displayWidth = transposed ? heightPx : widthPx;
    if (displayWidth <= kMaximumDisplayWidthPx)
        return int(longest);
    const int64_t scaled = (longest * kMaximumDisplayWidthPx + displayWidth - 1) / displayWidth;
    return int(std::min(longest, std::max<int64_t>(1, scaled)));
}

// Counts four bytes per pixel whatever the format: 1440 x 1920 costs 11,059,200. The clamp keeps
// the product at 2^42 at most.
int64_t HelpImageCache::byteCost(const QImage& image)
{
    const int64_t width = std::clamp(image.width(), 0, kLargestSidePx);
    const int64_t height = std::clamp(image.height(), 0, kLargestSidePx);
    return 4 * width * height;
}

double HelpImageCache::dotsPerInch(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || *value <= 0)
        return 72;
    return *value;
}

std::optional<HelpImage> HelpImageCache::readHelpImage(const QString& path)
{
    auto content = platform::ContentFile::open(QFile::encodeName(path).toStdString());
    if (!content.ok())
        return std::nullopt;
    // QFile only borrows the descriptor and does not close it. `content` is declared first, so it
    // outlives `file`.
    QFile file;
    if (!file.open(content.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return std::nullopt;
    const QSize raw = reader.size();
    // This bit is set in all four transformations that swap width and height, the 270-degree turn
    // included.
    const bool transposed = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const int maximum = maximumPixelSize(raw.width(), raw.height(), transposed);
    const int longest = std::max(raw.width(), raw.height());
    if (raw.isValid() && maximum < longest) {
        const double factor = double(maximum) / longest;
        // The scaled size is in stored orientation, since the turn follows decoding: 4000 x 3000
        // with limit 1920 becomes 1920 x 1440, then 1440 x 1920 upright.
        reader.setScaledSize(QSize(std::max(1, int(std::lround(raw.width() * factor))),
                                   std::max(1, int(std::lround(raw.height() * factor)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Without a size before decoding the image is decoded whole and scaled down after.
    if (!raw.isValid() && std::max(image.width(), image.height()) > maximum)
        image = image.scaled(maximum, maximum, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Pixels count as points unless the stored size is known. Otherwise the size comes from the
    // stored pixels, so downsampling does not shrink it: 2880 x 1800 at 144 DPI gives 1440 x 900
    // points. A quarter turn swaps the resolutions along with the sides.
    QSizeF points(image.width(), image.height());
    if (raw.width() >= 1 && raw.height() >= 1) {
        const DeclaredResolution declared = declaredResolution(file, image);
        const double rx = dotsPerInch(declared.x);
        const double ry = dotsPerInch(declared.y);
        points = transposed ? QSizeF(raw.height() * 72 / ry, raw.width() * 72 / rx)
                            : QSizeF(raw.width() * 72 / rx, raw.height() * 72 / ry);
    }
    return HelpImage{std::move(image), points};
}

}  // namespace ovelmere::help
