/*
 * Checks DecodeContent, which undoes a list of content codings on body in place. Success replaces
 * body with the plain bytes; a refusal returns false, fills in the error text and leaves body
 * untouched. The coded bodies are packed by the two helpers below.
 */
#include "security/ContentDecoding.h"

#include <gtest/gtest.h>

#include <string>

#include "security/Compression.h"
#include "support/TestSupport.h"

namespace {

std::string Gzip(const std::string& text) {
    std::string out;
    EXPECT_EQ(0, GzipCompress(text, out));
    return out;
}

std::string Zlib(const std::string& text) {
    std::string out;
    EXPECT_TRUE(ZlibCompress(text, out));
    return out;
}

bool Decode(const std::string& coding, std::string& body, std::size_t limit, std::string* error) {
    return DecodeContent(coding, body, limit, error);
}

TEST(ContentDecodingTest, UndoesEachCodingAndListsFromTheLast) {
    const std::string text = testsupport::PseudoRandomBytes(3000, 3) + std::string(5000, 'x');
    struct Row {
        const char* coding;
        std::string body;
    };
    // Codings are listed in the order they were applied, so "deflate, gzip" is unpacked as gzip
    // first and zlib second. Case and surrounding blanks in a name do not matter, and gzip members
    // are joined.
    const Row rows[] = {
        {"", text},
        {"identity", text},
        {"gzip", Gzip(text)},
        {"x-gzip", Gzip(text)},
        {" Deflate ", Zlib(text)},
        {"deflate", Zlib(text).substr(2, Zlib(text).size() - 6)},  // raw deflate
        {"deflate, gzip", Gzip(Zlib(text))},
        {"gzip", Gzip(text.substr(0, 100)) + Gzip(text.substr(100))},  // two members
        {"gzip", Gzip(text) + "trailing bytes"},
    };
    for (const Row& row : rows) {
        std::string body = row.body;
        std::string error;
        EXPECT_TRUE(Decode(row.coding, body, 1 << 20, &error)) << row.coding << ": " << error;
        EXPECT_EQ(text, body) << row.coding;
    }
}

TEST(ContentDecodingTest, RefusalsLeaveTheBodyAsItWas) {
    const std::string bomb = Gzip(std::string(300000, '\0'));
    struct Row {
        const char* coding;
        std::string body;
        const char* error;
    };
    // The limit applies to plain data too: identity fails at 100001 bytes. In "gzip, compress" the
    // last coding is met first, so the error names compress.
    const Row rows[] = {
        {"gzip", bomb, "解压后的数据超过100000字节"},
        {"identity", std::string(100001, 'a'), "数据超过100000字节"},
        {"gzip", Gzip("abc").substr(0, 12), "压缩数据损坏或不完整"},
        {"deflate", "plain text", "压缩数据损坏或不完整"},
        {"br", "x", "不支持的内容编码br"},
        {"gzip, compress", Gzip("abc"), "不支持的内容编码compress"},
    };
    for (const Row& row : rows) {
        std::string body = row.body;
        std::string error;
        EXPECT_FALSE(Decode(row.coding, body, 100000, &error)) << row.coding;
        EXPECT_EQ(row.error, error) << row.coding;
        // Catches a decoder that writes partial output into body before it fails.
        EXPECT_EQ(row.body, body) << row.coding;
    }
}

}  // namespace
