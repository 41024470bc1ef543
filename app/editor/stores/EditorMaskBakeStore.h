#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QString>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/ConversionModels/Uuid.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere {

// Frozen mask combinations ("bakes") as greyscale PNG files named "<key>.png" in one folder
// (the data folder's "EditorMaskBakes"). Every file operation runs on the store's own serial
// queue ("com.ovelmere.editorMaskBakes"), one at a time in submission order, so a load after a
// save of the same key sees the new file and the sweep never meets a save half-way. No
// operation reports an error: a key that names no file, a missing or undecodable file, a
// failed write all fold into none or false. Any thread may call; futures complete on the queue.
class EditorMaskBakeStore {
public:
    explicit EditorMaskBakeStore(std::filesystem::path folder);
    ~EditorMaskBakeStore();
    EditorMaskBakeStore(const EditorMaskBakeStore&) = delete;
    EditorMaskBakeStore& operator=(const EditorMaskBakeStore&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    // The bake file of a key; none unless the key is non-empty hexadecimal digits.
    std::optional<std::filesystem::path> bakeFile(std::string_view key) const;

    // The stored image (one 8-bit grey channel), or none.
    std::future<std::optional<QImage>> load(std::string key);
    // Writes a partial file and moves it over the bake name; true when the bake file now holds
    // the image. A failure deletes the partial file it made.
    std::future<bool> save(std::string key, QImage image);
    // Deletes the key's bake file; returns at once, failures ignored.
    void remove(std::string key);
    // The launch clean-up: partial files left by interrupted saves (sweepStalePartialFiles), at
    // most 500 per launch. `now` is read on the queue when the sweep runs; tests pass their own clock.
    void sweepAtLaunch(std::function<std::chrono::system_clock::time_point()> now = {});
    // Runs after everything submitted before it (tests wait on it).
    std::future<void> drain();

    // The key of a frozen combination: SHA-256 over "flatten-1", 0, the source signature, 0 and
    // the canonical JSON of the components with their own, stroke and colour-sample ids zeroed.
    // None for no components or a value JSON cannot carry. Pure; any thread.
    static std::optional<std::string> bakeKey(const std::vector<editing::MaskComponent>& components,
                                              std::string_view sourceSignature);
    // The id of the synthetic component under which a frozen layer's bitmap reaches the
    // renderer: the first 16 bytes read from the key's hexadecimal digits (others skipped).
    static editing::Uuid componentID(std::string_view key);
    // "Nothing", or "3 components · Sky → Water → Brush" with "…" from four components on.
    static QString frozenSummary(const std::vector<editing::MaskComponent>& components);

    static constexpr size_t kSweepLimit = 500;

private:
    std::filesystem::path m_folder;
    // Last: destroyed first, so queued jobs finish while the folder path exists.
    std::unique_ptr<platform::SerialQueue> m_queue;
};

// The JSON text the bake key hashes: objects with their keys in byte order, no spaces, strings
// escaped as JSON requires, integers in decimal and other numbers in the shortest form that
// reads back exactly (std::to_chars), integral doubles without a fraction ("1", not "1.0").
// Fixed here rather than left to a library's dump, so a dependency update cannot change keys.
std::string canonicalJsonText(const nlohmann::ordered_json& value);

}  // namespace ovelmere
