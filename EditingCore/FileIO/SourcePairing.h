#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string_view>
#include <vector>

#include "EditingCore/FileIO/NegativeImageLoader.h"

namespace ovelmere::editing::NegativeImageLoader {

// One conversion source: the file shown in lists, and for a JPEG the RAW file of the same shot.
struct SourcePair {
    std::filesystem::path sourceURL{};
    std::optional<std::filesystem::path> rawURL{};
    friend bool operator==(const SourcePair&, const SourcePair&) = default;
};

// File-browser order: case-insensitive, runs of digits by their value ("IMG_2" before
// "IMG_10"). Negative, zero or positive as a sorts before, with or after b.
int compareFileNames(std::string_view a, std::string_view b);

// The supported files among `items` (files, or folders whose visible entries are taken
// without descending), each JPEG paired with the RAW file of the same stem (case-insensitive),
// everything else alone, sorted by file name. Items that do not exist or cannot be listed
// contribute nothing; nothing is dropped as a duplicate. Runs on the light pool.
std::future<std::vector<SourcePair>> collectImagePairs(std::vector<std::filesystem::path> items);
// The same, on the calling thread.
std::vector<SourcePair> collectImagePairsNow(const std::vector<std::filesystem::path>& items);

// A RAW file beside `file` with the same name and a RAW extension (upper case tried before
// lower case); nothing when `file` is itself RAW or no such file exists. Blocks on up to
// twelve existence tests.
std::optional<std::filesystem::path> rawSibling(const std::filesystem::path& file);

}  // namespace ovelmere::editing::NegativeImageLoader

template <>
struct std::hash<ovelmere::editing::NegativeImageLoader::SourcePair> {
    size_t operator()(const ovelmere::editing::NegativeImageLoader::SourcePair& pair) const noexcept
    {
        size_t seed = std::hash<std::string>{}(pair.sourceURL.string());
        seed = seed * 31 + (pair.rawURL ? 1 : 0);
        if (pair.rawURL)
            seed = seed * 31 + std::hash<std::string>{}(pair.rawURL->string());
        return seed;
    }
};
