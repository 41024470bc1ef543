#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QColor>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/widgets/FlagSymbol.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QVBoxLayout;

namespace ovelmere {

class KeywordStore;

// The photo information panel: titled groups (Capture, Camera & Lens, Exposure or Video,
// Location, File, Provenance, Curation, Keywords) of what the catalogue knows about one item.
// It loads the photo's visible keywords itself, again whenever the photo or the keyword
// store's change token changes; with a keyword store each keyword can be removed from this
// photo. Without one the list is read-only. Main thread.
class ExifInfoView : public QWidget {
    Q_OBJECT
public:
    ExifInfoView(KeywordStore* keywordStore, QWidget* parent = nullptr);

    void setItem(coreapi::ImageRecord record, bool isVideo, std::optional<coreapi::VideoDetails> videoDetails);
    // The user's text scale: titles in the caption style, rows in caption2, both times the scale.
    void setTextScale(double textScale);
    double textScale() const { return m_textScale; }

    // The titles of the groups shown, in order.
    QStringList groupTitles() const;
    // The value shown in a group's row, or a null text when there is no such row.
    QString rowValue(const QString& group, const QString& label) const;
    QStringList rowLabels(const QString& group) const;
    bool isGroupExpanded(const QString& group) const;
    void setGroupExpanded(const QString& group, bool expanded);
    // Opens and closes the groups as a new panel starts them (Capture, Camera & Lens, Exposure and
    // Video open; the others closed). The states are otherwise kept whatever item is passed in.
    void resetGroupStates();

    // The keyword paths shown (segments joined by U+001F).
    const std::vector<coreapi::KeywordRow>& keywords() const { return m_keywords; }
    // The key of the last keyword load: id "#" change token.
    QString keywordsLoadKey() const;
    QCoro::Task<void> loadKeywords();
    // The remove button of a keyword row.
    QCoro::Task<void> removeKeyword(std::string path);

private:
    struct Row {
        QString label;
        QString value;
        std::optional<QColor> colour{};  // the value's own colour (the stars, a colour label)
        bool selectable = true;
        std::optional<FlagSymbol> symbol{};  // drawn before the value (a pick's or a reject's flag)
    };
    void setInitialGroupStates();
    void rebuild();
    void addGroup(const QString& title, const std::vector<Row>& rows, QWidget* extra = nullptr);
    QWidget* makeCurationContent();
    QWidget* makeKeywordsContent();

    KeywordStore* m_keywordStore = nullptr;
    coreapi::ImageRecord m_record{};
    bool m_isVideo = false;
    std::optional<coreapi::VideoDetails> m_videoDetails{};
    bool m_hasItem = false;
    double m_textScale = 1.0;
    std::vector<coreapi::KeywordRow> m_keywords{};
    QString m_loadedKey{};

    std::map<QString, bool> m_expanded{};
    std::map<QString, std::vector<Row>> m_rows{};
    QStringList m_groupOrder{};
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
};

}  // namespace ovelmere
