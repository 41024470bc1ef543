#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace ovelmere::help {

// The legal documents the program carries, in picker order.
enum class LicenseDocument { licenseAgreement, acknowledgments, componentNotices };

namespace LicenseWindowSupport {

inline constexpr LicenseDocument kAllDocuments[] = {LicenseDocument::licenseAgreement, LicenseDocument::acknowledgments,
                                                    LicenseDocument::componentNotices};

QString rawValue(LicenseDocument document);
QString title(LicenseDocument document);
// The whole text, compiled into the program.
QString text(LicenseDocument document);
// Only the three raw values, exactly as written.
std::optional<LicenseDocument> fromRawValue(const QString& raw);

}  // namespace LicenseWindowSupport

// The document shown. `onDocumentChange` runs on every assignment, also of the same document.
class LicenseViewerModel : public QObject {
    Q_OBJECT
public:
    explicit LicenseViewerModel(LicenseDocument document, QObject* parent = nullptr);

    LicenseDocument document() const { return m_document; }
    void setDocument(LicenseDocument document);
    std::function<void(LicenseDocument)> onDocumentChange;

signals:
    void documentChanged();

private:
    LicenseDocument m_document;
};

// Read-only text in a column at most 620 points wide, centred, with 28-point side margins.
class LicenseTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 620;
    explicit LicenseTextView(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The picker over the chosen document's text.
class LicenseViewerView : public QWidget {
    Q_OBJECT
public:
    explicit LicenseViewerView(LicenseViewerModel& model, QWidget* parent = nullptr);

    QAbstractButton* segment(LicenseDocument document) const;
    LicenseTextView* textView() const { return m_text; }

private:
    void showDocument();

    LicenseViewerModel& m_model;
    QButtonGroup* m_picker = nullptr;
    LicenseTextView* m_text = nullptr;
};

// Owns the one notices window while it is open: `show` opens it centred on a document, or
// switches the open window to the document (retitling it) and brings it forward where it is.
class LicenseWindowController : public QObject {
    Q_OBJECT
public:
    explicit LicenseWindowController(QObject* parent = nullptr);
    ~LicenseWindowController() override;

    void show(LicenseDocument document);
    void close();

    QWidget* window() const { return m_window; }
    LicenseViewerModel* model() const { return m_model; }
    LicenseViewerView* view() const { return m_view; }

private:
    QPointer<QWidget> m_window;
    LicenseViewerModel* m_model = nullptr;
    LicenseViewerView* m_view = nullptr;
};

}  // namespace ovelmere::help
