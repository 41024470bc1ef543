#pragma once

#include <QString>

class QWidget;

namespace ovelmere {

// A modal alert with a message, an informative text and one "OK" button. Main thread.
void showGalleryAlert(QWidget* parent, const QString& message, const QString& informativeText = {});

// A modal alert with two buttons, the first the default; true when the second was chosen.
bool askGalleryAlert(QWidget* parent, const QString& message, const QString& informativeText,
                     const QString& firstButton, const QString& secondButton);

// "Couldn’t open the photo for editing" with the message and "OK", application-modal: a photo
// could not be handed to another program.
void presentOpenForEditingFailure(QWidget* parent, const QString& message);

}  // namespace ovelmere
