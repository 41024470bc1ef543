#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>

namespace ovelmere {

// Why a photo's own file is not what the window shows: the viewer shows its cached thumbnail
// instead, and the editor refuses to open with the same sentence.
struct FloatingViewerFallbackReason {
    enum class Kind {
        driveNotConnected,
        networkVolumeUnreachable,
        volumeUnavailable,
        cloudDeclined,
        cloudFailed,
        cloudDamaged,
        originalMissing,
        originalUnreadable,
    };
    Kind kind = Kind::originalMissing;
    std::string volumeName{};  // the three volume kinds only

    // Lower case, to follow "Preview from thumbnail cache —".
    QString summary() const;
    bool operator==(const FloatingViewerFallbackReason&) const = default;

    // `rememberedNonLocal` tells how a volume root was last seen: true a network share, false a
    // local drive, none never.
    using RememberedType = std::function<std::optional<bool>(const std::string& root)>;
    // The reason after the file could not be decoded, told by what is at the path now.
    static FloatingViewerFallbackReason diagnose(const std::string& path, const RememberedType& rememberedNonLocal);
};

}  // namespace ovelmere
