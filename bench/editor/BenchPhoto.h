#pragma once

#include <filesystem>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

namespace ovelmere::bench {

// A 24-megapixel JPEG of a gradient strewn with small coloured squares: detail for the encoders and
// the edits, the same every run.
inline void writeBenchPhoto(const std::filesystem::path& file, int quality)
{
    QImage image(6000, 4000, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(0.5, QColor(200, 160, 90));
    gradient.setColorAt(1, QColor(240, 240, 230));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(7);
    for (int i = 0; i < 4000; ++i)
        painter.fillRect(random.bounded(6000), random.bounded(4000), 40, 40, QColor::fromRgb(random.generate()));
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPEG", quality);
}

// The 24 MP benchmark photo in `root` (written at quality 90 on the first run), with an empty data
// folder beside it for the editor's stores.
inline std::filesystem::path preparedBenchPhoto(const std::filesystem::path& root)
{
    std::filesystem::create_directories(root);
    const std::filesystem::path photo = root / "photo-24mp.jpg";
    if (!std::filesystem::exists(photo))
        writeBenchPhoto(photo, 90);
    std::filesystem::remove_all(root / "data");
    std::filesystem::create_directories(root / "data");
    return photo;
}

}  // namespace ovelmere::bench
