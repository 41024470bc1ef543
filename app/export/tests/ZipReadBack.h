#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace ovelmere::testing {

// An archive's entries, name -> (compression method, content), read back with libzip's
// consistency checks on and each entry's CRC checked at its close; empty when it does not open.
inline std::map<std::string, std::pair<int, std::string>> readZipEntries(const std::filesystem::path& file)
{
    std::map<std::string, std::pair<int, std::string>> found;
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(archive, nullptr) << "libzip error " << error;
    if (!archive)
        return found;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat);
        std::string content(stat.size, '\0');
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        EXPECT_NE(entry, nullptr) << stat.name;
        if (entry) {
            EXPECT_EQ(zip_fread(entry, content.data(), content.size()), static_cast<zip_int64_t>(content.size()));
            EXPECT_EQ(zip_fclose(entry), 0) << "CRC of " << stat.name;
        }
        found[stat.name] = {stat.comp_method, std::move(content)};
    }
    zip_close(archive);
    return found;
}

}  // namespace ovelmere::testing
