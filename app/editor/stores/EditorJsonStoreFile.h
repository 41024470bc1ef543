#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/infrastructure/files/SetAsideFiles.h"

namespace ovelmere {

class EditorStoreNoticeBox;

// The file protocol both editor stores share: read the whole file, set an undecodable file aside
// under the first free of 50 "<stem>.unreadable-<UTC time>[-N].<ext>" names (telling the notice
// box), and write the whole file pretty-printed with sorted keys through a temporary file,
// fsync and rename. Called on the owning store's worker thread only.
namespace EditorJsonStoreFile {

struct Missing {};
struct ReadError {
    std::string detail;
};
// The text could not be decoded and could not be set aside either; the file is where it was.
// `detail` is the decoder's text, `refusal` why the file stayed.
struct DecodeError {
    std::string detail;
    SetAsideRefusal refusal{};
};
// nlohmann::json with keys sorted: writing it gives sorted keys at every level.
using Object = nlohmann::json;
using ReadOutcome = std::variant<Object, ReadError, DecodeError>;

// `decode` turns the parsed text into the store's object, throwing when its shape is wrong
// (a message for the failure). A missing file is an empty object.
ReadOutcome read(const std::filesystem::path& file, const std::function<Object(const nlohmann::json&)>& decode,
                 EditorStoreNoticeBox& notices, std::chrono::system_clock::time_point now);

// Creates the folder and replaces the file atomically; the error text on failure.
std::optional<std::string> write(const std::filesystem::path& file, const Object& object);

}  // namespace EditorJsonStoreFile
}  // namespace ovelmere
