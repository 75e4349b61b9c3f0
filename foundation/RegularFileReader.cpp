/*
 * Opens the file and attaches it to the stream, or leaves the stream failed with the reason kept.
 */
#include "foundation/RegularFileReader.h"

#include "foundation/FileUtils.h"

// The null buffer sets badbit until rdbuf attaches a real one.
RegularFileReader::RegularFileReader(const std::string& path) : std::istream(nullptr) {
    const int fd = OpenRegularFile(path, &m_reason);
    if (fd < 0) {
        setstate(std::ios::failbit);
        return;
    }
    // The buffer owns fd and closes it.
    m_buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
    rdbuf(m_buffer.get());
    clear();
}
