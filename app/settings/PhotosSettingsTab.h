#pragma once

#include <QWidget>

namespace ovelmere {

namespace platform {
class Preferences;
}

// The "Photos" tab: the text size of the whole interface and the gallery's settings, each
// control bound to its preference.
class PhotosSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit PhotosSettingsTab(platform::Preferences& preferences, QWidget* parent = nullptr);
};

}  // namespace ovelmere
