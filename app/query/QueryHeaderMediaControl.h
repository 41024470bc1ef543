#pragma once

#include <QWidget>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QButtonGroup;
class QToolButton;

namespace ovelmere {

// The segmented choice "Both", "Stills", "Videos" of a tab's media type: an exclusive button group.
// Main thread.
class QueryHeaderMediaControl : public QWidget {
    Q_OBJECT
public:
    explicit QueryHeaderMediaControl(double textScale, QWidget* parent = nullptr);

    coreapi::MediaType mediaType() const;
    void setMediaType(coreapi::MediaType mediaType);
    // Sizes the segments' texts for another interface text scale.
    void setTextScale(double textScale);

    // The control's ideal width at a text scale, measured once per scale; 0 when it cannot be measured.
    static double fittingWidth(double scale);
    // The least height at which the segments keep their whole frame: a line of their font inside
    // their padding and borders.
    int textFittingHeight() const;

signals:
    void mediaTypeChosen(coreapi::MediaType mediaType);

private:
    QButtonGroup* m_group = nullptr;
    bool m_settingMediaType = false;  // a choice made by the program, not the person
};

}  // namespace ovelmere
