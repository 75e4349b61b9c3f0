/*
 * Checks gzip and zlib packing against outside programs, against zlib itself and at the output
 * limit. The fixture tests trade files with gzip and python3 in a temporary directory and skip
 * when the tool is missing; the others stay in memory. The gzip functions answer 0 for success,
 * while ZlibCompress answers true. A refusal must leave the output string empty, which the tests
 * make visible by putting "stale" in it beforehand.
 */
#include "security/Compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/FileUtils.h"
#include "support/TestSupport.h"

namespace {

using testsupport::PseudoRandomBytes;
using testsupport::ScopedTempDir;

// Gives repetitive records whose number changes, so the text packs well without being uniform. The
// product stays inside int up to i = 271181, and a megabyte needs fewer than 17000 records.
std::string SampleText(std::size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i) {
        out += "<KPXDATA><ACCNBR>6222" + std::to_string(i * 7919 % 100003) + "</ACCNBR><NOTE>工资代发</NOTE></KPXDATA>\r\n";
    }
    // The cut may fall inside a record or a two-byte character, which does not matter for data
    // compared as bytes.
    out.resize(size);
    return out;
}

// gzip stream made by zlib itself, so the tests do not depend on the code under test.
std::string ZlibGzip(const std::string& input) {
    z_stream s{};
    // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip wrapper.
    EXPECT_EQ(Z_OK, deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
    // deflateBound gives enough room for the whole result, so a single call with Z_FINISH must
    // reach the end of the stream.
    std::string out(deflateBound(&s, input.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A gzip stream of count zero bytes, written without holding them all in memory.
std::string GzipOfZeros(std::size_t count) {
    z_stream s{};
    // Z_RLE looks only for repeats of the previous byte, which is all that a run of zeros needs.
    EXPECT_EQ(Z_OK, deflateInit2(&s, 9, Z_DEFLATED, 31, 9, Z_RLE));
    const std::string zeros(1 << 16, '\0');
    std::string out;
    char piece[1 << 16];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const std::size_t now = std::min(count, zeros.size());
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        s.avail_in = static_cast<uInt>(now);
        // The count is lowered before deflate runs, so the last piece already goes in with
        // Z_FINISH. For 65537 bytes the first round feeds 65536 with Z_NO_FLUSH and the second
        // feeds 1 and finishes.
        count -= now;
        // A completely filled piece may mean that more output is waiting, so deflate is called
        // again before new input is given.
        do {
            s.next_out = reinterpret_cast<Bytef*>(piece);
            s.avail_out = sizeof piece;
            rc = deflate(&s, count == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(piece, sizeof piece - s.avail_out);
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    return out;
}

class CompressionTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_tmp.PathOf(name); }

    static bool HaveTool(const std::string& tool) {
        // The shell's command -v exits with 0 when it finds the tool; its output is thrown away.
        return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    }
    static int Run(const std::string& command) { return std::system(command.c_str()); }
    std::string Read(const std::string& name) const {
        std::string data;
        EXPECT_TRUE(ReadWholeFile(Path(name), data, "rb")) << name;
        return data;
    }

    // The test framework builds a new fixture for each test, so files left by one test are not
    // seen by the next.
    ScopedTempDir m_tmp{"norvabank-gzip"};
};

TEST_F(CompressionTest, GzipOutputIsReadByGzip) {
    if (!HaveTool("gzip")) GTEST_SKIP() << "gzip is not installed (Debian package gzip)";
    // A single byte, a megabyte of text that shrinks and random bytes that do not.
    for (const std::string& input : {std::string("x"), SampleText(1 << 20), PseudoRandomBytes(300000, 3)}) {
        std::string packed;
        ASSERT_EQ(0, GzipCompress(input, packed));
        ASSERT_TRUE(WriteWholeFile(Path("ours.gz"), packed, "wb"));
        ASSERT_EQ(0, Run("gzip -dc '" + Path("ours.gz") + "' > '" + Path("ours.out") + "'"));
        EXPECT_EQ(input, Read("ours.out")) << input.size() << " bytes";
    }
}

TEST_F(CompressionTest, GzipWrittenByGzipIsRead) {
    if (!HaveTool("gzip")) GTEST_SKIP() << "gzip is not installed (Debian package gzip)";
    const std::string input = SampleText(700000) + PseudoRandomBytes(1000, 9);
    ASSERT_TRUE(WriteWholeFile(Path("in.txt"), input, "wb"));
    // The fastest and the strongest level encode the same input differently, and both must unpack
    // to it.
    for (const char* level : {"-1", "-9"}) {
        ASSERT_EQ(0, Run(std::string("gzip -c ") + level + " '" + Path("in.txt") + "' > '" + Path("in.gz") + "'"));
        std::string unpacked;
        EXPECT_EQ(0, GzipDecompress(Read("in.gz"), unpacked)) << level;
        EXPECT_EQ(input, unpacked) << level;
    }
}

TEST_F(CompressionTest, ZlibOutputIsReadByPython) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed (Debian package python3)";
    const std::string input = SampleText(200000);
    std::string packed = "stale";
    ASSERT_TRUE(ZlibCompress(input, packed));
    // A zlib stream with the usual 32K window starts with 0x78, where gzip would start with 0x1F.
    EXPECT_EQ('\x78', packed[0]);
    ASSERT_TRUE(WriteWholeFile(Path("ours.z"), packed, "wb"));
    // The script is in single quotes for the shell and receives the path as an argument, so the
    // path needs no escaping inside Python.
    ASSERT_EQ(0, Run("python3 -c 'import zlib,sys; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],\"rb\").read()))' '" +
                     Path("ours.z") + "' > '" + Path("ours.out") + "'"));
    EXPECT_EQ(input, Read("ours.out"));
}

TEST(GzipTest, RoundTrips) {
    // The last input unpacks to exactly kGzipOutputLimit bytes, which is still allowed.
    for (const std::string& input : {std::string(1, '\0'), SampleText(4096), PseudoRandomBytes(100000, 5),
                                     std::string(kGzipOutputLimit, 'z')}) {
        std::string packed;
        ASSERT_EQ(0, GzipCompress(input, packed)) << input.size();
        std::string unpacked;
        ASSERT_EQ(0, GzipDecompress(packed, unpacked)) << input.size();
        EXPECT_EQ(input, unpacked) << input.size();
    }
}

// The two directions differ: packing nothing is refused with -1, while unpacking nothing succeeds
// and gives nothing. An empty text therefore cannot make the round trip.
TEST(GzipTest, EmptyInput) {
    std::string out = "stale";
    EXPECT_EQ(-1, GzipCompress("", out));
    EXPECT_EQ("", out);
    out = "stale";
    EXPECT_EQ(0, GzipDecompress("", out));
    EXPECT_EQ("", out);
}

TEST(GzipTest, DecompressRefusesWhatIsNotOneWholeGzipStream) {
    const std::string text = SampleText(50000);
    const std::string gzip = ZlibGzip(text);
    std::string zlibWrapped;
    ASSERT_TRUE(ZlibCompress(text, zlibWrapped));
    std::string badCrc = gzip;
    // A gzip stream ends with a four-byte CRC and a four-byte length, so the sixth byte from the
    // end belongs to the CRC.
    badCrc[badCrc.size() - 6] ^= 0x01;
    std::string badData = gzip;
    badData[gzip.size() / 2] ^= 0x55;
    // A zlib stream has two bytes in front of the deflate data and four after it, so substr(2,
    // size - 6) leaves the bare data. The plain gzip header is 10 bytes and the trailer 8, which
    // gives the places of the cuts.
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"zlib wrapped", zlibWrapped},
        {"raw deflate", zlibWrapped.substr(2, zlibWrapped.size() - 6)},
        {"header only", gzip.substr(0, 10)},
        {"cut in the middle", gzip.substr(0, gzip.size() / 2)},
        {"trailer missing", gzip.substr(0, gzip.size() - 8)},
        {"last byte missing", gzip.substr(0, gzip.size() - 1)},
        {"bad CRC", badCrc},
        {"damaged data", badData},
        {"not compressed", text},
        {"one byte", "\x1f"},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(-1, GzipDecompress(c.input, out)) << c.name;
        EXPECT_EQ("", out) << c.name;
    }
}

// Whatever follows the first member is ignored and is no error, even when it is a valid member.
// DecodeContent differs here and joins the members.
TEST(GzipTest, DecompressReadsOnlyTheFirstMember) {
    const std::string first = SampleText(3000);
    for (const std::string& after : {ZlibGzip("second member"), std::string("trailing garbage")}) {
        std::string out;
        EXPECT_EQ(0, GzipDecompress(ZlibGzip(first) + after, out));
        EXPECT_EQ(first, out);
    }
}

TEST(GzipTest, DecompressStopsAtTheOutputLimit) {
    std::string out;
    ASSERT_EQ(0, GzipDecompress(GzipOfZeros(kGzipOutputLimit), out));
    EXPECT_EQ(kGzipOutputLimit, out.size());
    EXPECT_EQ(std::string::npos, out.find_first_not_of('\0'));

    // One byte over the limit is refused just like sixteen times the limit, and nothing of the
    // partial output is handed back.
    for (const std::size_t size : {kGzipOutputLimit + 1, kGzipOutputLimit * 16}) {
        out = "stale";
        EXPECT_EQ(-1, GzipDecompress(GzipOfZeros(size), out)) << size;
        EXPECT_EQ("", out) << size;
    }
}

TEST(GzipTest, CompressStopsAtTheOutputLimit) {
    // Random bytes do not shrink, so more than the limit of them cannot fit.
    const std::size_t extra = 1 << 20;
    const std::string input = PseudoRandomBytes(kGzipOutputLimit + extra, 11);
    std::string out = "stale";
    // Here the failure is a positive count, so a caller that tests only for -1 would take it for
    // success.
    const int rc = GzipCompress(input, out);
    EXPECT_GT(rc, 0);  // the input bytes left over
    // No more than extra may be left over, so at least a limit's worth of input was taken in
    // before the output ran full.
    EXPECT_LE(rc, static_cast<int>(extra));
    EXPECT_EQ("", out);
}

TEST(ZlibTest, CompressIsReadByUncompress) {
    for (const std::string& input : {std::string(), SampleText(100000), PseudoRandomBytes(5000, 1)}) {
        std::string packed;
        ASSERT_TRUE(ZlibCompress(input, packed));
        // The spare byte gives empty input a real buffer, and it leaves room for a wrong extra
        // byte to show up.
        std::string back(input.size() + 1, '\0');
        // uncompress reads length as the room available and writes back the size produced.
        uLongf length = back.size();
        ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&back[0]), &length,
                                   reinterpret_cast<const Bytef*>(packed.data()), packed.size()));
        back.resize(length);
        EXPECT_EQ(input, back);
    }
}

}  // namespace
