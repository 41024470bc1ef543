// The process's catalogue opened through the worker on a real file in a temporary folder,
// as the application opens it, with its incarnation and retained file, and writers of photo and
// face rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogueRows.h"
#include "catalogue/CatalogueLock.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::testing {

class OpenCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(coreRuntime().openCatalogue(path()).wait());
    }

    std::string path() const { return (m_folder / "catalogue.db").string(); }
    const ovelmere::testing::TempDir& folder() const { return m_folder; }

    void exec(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        CatalogueGuard guard = lockCatalogue();
        Expected<uint64_t> done = guard.connection().run(sql, params);
        ASSERT_TRUE(done.ok()) << sql << ": " << done.error();
    }

    // Adds a photo at `path` (folder, stem and kind from the path); answers its id.
    int64_t addPhoto(const std::string& path, bool isVideo = false)
    {
        return addPhoto(PhotoRow{.path = path, .isVideo = isVideo});
    }
    int64_t addPhoto(const PhotoRow& photo)
    {
        CatalogueGuard guard = lockCatalogue();
        return insertPhoto(guard.connection(), photo);
    }
    // Adds a face observation; answers its id.
    int64_t addFace(const FaceRow& face)
    {
        CatalogueGuard guard = lockCatalogue();
        return insertFace(guard.connection(), face);
    }

    template <class T>
    T value(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        CatalogueGuard guard = lockCatalogue();
        Expected<T> read = guard.connection().queryValue<T>(sql, params);
        EXPECT_TRUE(read.ok()) << sql << ": " << (read.ok() ? "" : read.error());
        return read.ok() ? *read : T{};
    }

private:
    ovelmere::testing::TempDir m_folder;
};

}  // namespace ovelmere::core::testing
