#pragma once
// ZIP archives made by the tests: entries written in the order given, so that an archive
// may hold another archive's bytes.
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace ziptest {

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, bytes

inline void WriteZip(const std::string& path, const Entries& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip) << path;
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0));
        ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zip, entry.second.data(), static_cast<unsigned>(entry.second.size())));
        ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zip));
    }
    ASSERT_EQ(ZIP_OK, zipClose(zip, nullptr));
}

// An archive of one entry.
inline void WriteZip(const std::string& path, const std::string& name, const std::string& data) {
    WriteZip(path, Entries{{name, data}});
}

// The bytes of an archive of entries, made in scratch.
inline std::string ZipBytes(const std::string& scratch, const Entries& entries) {
    WriteZip(scratch, entries);
    const std::string bytes = testsupport::ReadFileBytes(scratch);
    std::remove(scratch.c_str());
    return bytes;
}

}  // namespace ziptest
