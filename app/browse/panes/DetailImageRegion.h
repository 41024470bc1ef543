#pragma once

#include <optional>
#include <string>

#include <QImage>
#include <QWidget>

namespace ovelmere {

// The picture of the detail panel with its badges painted over the visible picture (not the
// whole region): the flag at the upper left, the colour label as a swatch at the upper right
// with a border in its colour, the rating as stars at the lower left. Without a picture it
// shows `placeholder`; so it does while the picture is not shown (a download stands in its
// place). A double click anywhere asks for the floating viewer.
class DetailImageRegion : public QWidget {
    Q_OBJECT
public:
    explicit DetailImageRegion(QWidget* parent = nullptr);

    void setImage(QImage image);
    QSize imageSize() const { return m_image.size(); }
    void setBadges(std::optional<std::string> flag, std::optional<std::string> colorLabel, std::optional<uint8_t> rating);
    void setPlaceholder(const QString& text);
    void setOverlayText(const QString& text);  // a download or decode in progress; "" for none
    // False while something else takes the picture's place: neither the picture nor its badges are drawn.
    void setPictureShown(bool shown);
    // The user's text scale for the placeholder and the badges' symbols.
    void setTextScale(double textScale);

    // The rectangle the picture is drawn in, inside the region; empty while none is drawn.
    QRectF pictureRect() const;
    QString badgeDescription() const;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_image{};
    std::optional<std::string> m_flag{};
    std::optional<std::string> m_colorLabel{};
    std::optional<uint8_t> m_rating{};
    QString m_placeholder{};
    QString m_overlay{};
    bool m_pictureShown = true;
    double m_textScale = 1.0;
};

// The colour of a catalogue colour-label token; invalid for none or an unknown token.
QColor colourLabelColour(const std::optional<std::string>& token);

}  // namespace ovelmere
