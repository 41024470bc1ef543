#include "app/editor/stores/EditorJsonStoreFile.h"

#include <cerrno>
#include <cstring>

#include "app/editor/stores/EditorStoreNotices.h"
#include "platform/files/AppFolders.h"
#include "platform/files/AtomicFileWriter.h"
#include "platform/files/ContentFile.h"
#include "platform/files/FileMoves.h"
#include "platform/files/JsonNesting.h"

namespace fs = std::filesystem;

namespace ovelmere::EditorJsonStoreFile {

namespace {

constexpr int kSetAsideCandidates = 50;

struct FileText {
    std::optional<std::string> text{};  // empty when missing or failed
    bool missing = false;
    std::string failure{};
};

FileText readWhole(const fs::path& file)
{
    platform::ContentFile content = platform::ContentFile::open(file);
    if (!content.ok()) {
        if (content.error() == ENOENT)
            return {.missing = true};
        return {.failure = content.failure()};
    }
    std::optional<std::string> text = content.readRest();
    if (!text)
        return {.failure = std::strerror(errno)};
    return {.text = std::move(*text)};
}

// Moves the file to the first free set-aside name: that name, or why it stayed. Only the first
// free name is tried; a name that cannot be checked counts as taken.
std::variant<fs::path, SetAsideRefusal> setAside(const fs::path& file, std::chrono::system_clock::time_point now)
{
    const fs::path folder = file.parent_path();
    const std::string name = file.filename().string();
    for (int attempt = 0; attempt < kSetAsideCandidates; ++attempt) {
        const fs::path candidate = folder / setAsideName(name, now, attempt);
        std::error_code error;
        if (fs::symlink_status(candidate, error).type() != fs::file_type::not_found)
            continue;
        const platform::SysStatus moved = platform::moveNoReplace(file, candidate);
        if (!moved.ok())
            return SetAsideRefusal{.kind = SetAsideRefusal::Kind::couldNotMove, .error = moved.message()};
        return candidate;
    }
    return SetAsideRefusal{.kind = SetAsideRefusal::Kind::namesExhausted};
}

}  // namespace

ReadOutcome read(const fs::path& file, const std::function<Object(const nlohmann::json&)>& decode,
                 EditorStoreNoticeBox& notices, std::chrono::system_clock::time_point now)
{
    FileText whole = readWhole(file);
    if (whole.missing)
        return Object::object();
    if (!whole.text)
        return ReadError{whole.failure};
    std::string decodeFailure;
    try {
        if (!platform::jsonNestingWithin(*whole.text))
            throw std::runtime_error("the file nests its values too deeply");
        return decode(nlohmann::json::parse(*whole.text));
    } catch (const std::exception& error) {
        decodeFailure = error.what();
    }
    std::variant<fs::path, SetAsideRefusal> aside = setAside(file, now);
    if (auto* refusal = std::get_if<SetAsideRefusal>(&aside))
        return DecodeError{.detail = decodeFailure, .refusal = std::move(*refusal)};
    notices.enqueue({.storeFileName = file.filename().string(),
                     .liveURL = file,
                     .kind = EditorStoreNotice::SetAside{std::get<fs::path>(aside)}});
    return Object::object();
}

std::optional<std::string> write(const fs::path& file, const Object& object)
{
    if (!platform::ensureFolder(file.parent_path()))
        return "The folder \"" + file.parent_path().string() + "\" could not be created.";
    std::string text;
    try {
        text = object.dump(2);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    const platform::SysStatus status = platform::writeFileAtomically(file, text, platform::WriteMode::replace);
    if (!status.ok())
        return status.message();
    return std::nullopt;
}

}  // namespace ovelmere::EditorJsonStoreFile
