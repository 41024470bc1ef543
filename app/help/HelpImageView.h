#pragma once

#include <optional>

#include <QWidget>

#include "app/help/HelpImageCache.h"

class QLabel;

namespace ovelmere::help {

class HelpTopicLoader;

// One illustration of a topic: pins and loads its file in the shared cache while it is on the
// page and shows the picture as wide as the column, or a notice when the file is missing or unreadable.
class HelpImageView : public QWidget {
    Q_OBJECT
public:
    HelpImageView(QString alt, QString reference, double textScale, HelpImageCache& cache,
                  const HelpTopicLoader& loader, QWidget* parent = nullptr);
    ~HelpImageView() override;

    bool showsNotice() const;
    bool showsPicture() const;
    const std::optional<QString>& path() const { return m_path; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeNotice();
    const HelpImage* picture() const;

    QString m_alt;
    QString m_reference;
    double m_textScale;
    HelpImageCache& m_cache;
    std::optional<QString> m_path;
    std::optional<HelpImageCache::Pin> m_pin;
    QLabel* m_notice = nullptr;  // only while the notice shows
};

}  // namespace ovelmere::help
