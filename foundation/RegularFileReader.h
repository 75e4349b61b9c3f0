#pragma once
#include <ext/stdio_filebuf.h>

#include <istream>
#include <memory>
#include <string>

// A binary input stream over the regular file at path, opened as OpenRegularFile (FileUtils)
// opens it: a link at path is refused (logged) and the stream then starts failed, as an
// std::ifstream of a missing file does.
class RegularFileReader : public std::istream {
public:
    explicit RegularFileReader(const std::string& path);
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;
    // The open failure's text (LinkRefusedText for a link); empty when the file is open.
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_reason;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buffer;
};
