/*
 * Builds small ZIP archives for tests with minizip, either at a path the caller names or as bytes
 * in memory. The second way goes through the first, by way of a scratch file that is removed
 * again.
 */
#pragma once
// ZIP archives made by the tests, entries in the order given (names may hold sub-folders).
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace ziptest {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline void WriteZip(const std::string& path, const Entries& entries) {
    // Creates the archive anew, replacing a file already at path.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip);
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0));
        ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zip, entry.second.data(), static_cast<unsigned>(entry.second.size())));
        ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zip));
    }
    // Closing writes the central directory, without which the file is no readable archive.
    ASSERT_EQ(ZIP_OK, zipClose(zip, nullptr));
}

// The archive's bytes, made in scratch.
inline std::string ZipBytes(const std::string& scratch, const Entries& entries) {
    // The name is fixed, so calls running at the same time need different scratch folders.
    const std::string path = scratch + "/made.zip";
    std::remove(path.c_str());
    WriteZip(path, entries);
    const std::string bytes = testsupport::ReadFileBytes(path);
    std::remove(path.c_str());
    return bytes;
}

}  // namespace ziptest
