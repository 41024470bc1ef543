#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>

namespace ovelmere::help {

// A decoded illustration and its display size in points.
struct HelpImage {
    QImage image{};
    QSizeF pointSize{};
};

// The decoded help illustrations of the open help window: read once in the background,
// downsampled to at most 1440 pixels of display width, kept under a byte budget and evicted least
// recently used first, except those pinned by a shown illustration. Main thread only.
class HelpImageCache : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<std::optional<HelpImage>(const QString& path)>;
    // A pin counts only in the generation it was made in.
    struct Pin {
        QString path{};
        uint64_t generation = 0;
    };
    // The entry of a path: absent (nullptr), a failed read (an empty optional) or the image.
    using Entry = const std::optional<HelpImage>*;

    static constexpr int64_t kDefaultByteBudget = 268'435'456;
    static constexpr int kMaximumDisplayWidthPx = 1440;

    explicit HelpImageCache(QObject* parent = nullptr);

    Entry image(const QString& path) const;
    // Starts a background read unless the path is stored or being read, or loads are refused.
    void load(const QString& path);
    Pin pin(const QString& path);
    void unpin(const Pin& pin);
    // Drops everything and refuses loads and pins until the next generation starts.
    void reset();
    // A new period for a new help window: loads accepted, earlier results and pins ignored.
    void startGeneration();

    void setReader(Reader reader) { m_readImage = std::move(reader); }
    void setByteBudget(int64_t bytes) { m_byteBudget = bytes; }
    uint64_t generation() const { return m_generation; }
    bool acceptsLoads() const { return m_acceptsLoads; }
    int64_t totalBytes() const { return m_totalBytes; }
    bool isInFlight(const QString& path) const { return m_inFlight.contains(path); }

    // The default reader: QImageReader with the orientation applied, downsampled so that the
    // displayed width is at most 1440 pixels. None when the file cannot be read as an image.
    static std::optional<HelpImage> readHelpImage(const QString& path);
    static int maximumPixelSize(int widthPx, int heightPx, bool transposed);
    static int64_t byteCost(const QImage& image);
    // A resolution that is missing, not positive or not finite counts as 72.
    static double dotsPerInch(std::optional<double> value);

signals:
    // An entry was stored or removed.
    void imagesChanged(const QString& path);

private:
    void touch(const QString& path);
    void store(const QString& path, std::optional<HelpImage> image);
    void finishLoad(const QString& path, uint64_t generation, std::optional<HelpImage> image);
    void evict(const QString* protecting);

    Reader m_readImage;
    int64_t m_byteBudget = kDefaultByteBudget;
    std::map<QString, std::optional<HelpImage>> m_images;
    std::set<QString> m_inFlight;
    std::map<QString, int64_t> m_byteCost;
    int64_t m_totalBytes = 0;
    std::map<QString, uint64_t> m_lastUse;
    uint64_t m_useClock = 0;
    std::map<QString, int> m_pins;
    uint64_t m_generation = 0;
    bool m_acceptsLoads = true;
};

}  // namespace ovelmere::help
