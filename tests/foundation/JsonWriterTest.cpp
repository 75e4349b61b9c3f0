/*
 * Checks the project's JSON output byte for byte: against jsoncpp's own writers for ASCII text,
 * and against literal strings where the two part ways, as for GBK bytes. The fixture texts go
 * through JsonParse first, so each of those runs covers reading as well as the compact and the
 * styled form. The expected compact and styled texts end in a newline.
 */
#include "foundation/JsonWriter.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Fixtures in which every number prints the same at 15 and at 17 digits, so that jsoncpp's own
// writers give the bytes ours must give.
const char* const kAsciiFixtures[] = {
    R"({})",
    R"([])",
    R"(null)",
    R"("plain")",
    R"({"b":1,"a":"x","c":[1,2,3],"d":{"z":true,"y":null},"e":[],"f":{}})",
    R"({"quote":"a\"b\\c/d","ctl":"\b\f\n\r\t\u0001\u001f\u007f","neg":-42,"big":18446744073709551615})",
    R"({"reals":[0.5,-2.25,1.0,1.5e+20,0.125],"nested":[[1,2],[{"k":"v"}],[]]})",
    R"([{"a":1},{"b":[true,false]},"long string that makes the array too wide for one line of output",2])",
    R"(["aaaaaaaaaa","bbbbbbbbbb","cccccccccc","dddddddddd","eeeeeeeeee","ffffffffff","gg"])",
    R"(["aaaaaaaaaa","bbbbbbbbbb","cccccccccc","dddddddddd","eeeeeeeeee","ffffffffff","g"])",
    R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25])",
    R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24])",
    R"({"member":{"inner":[[],{}],"list":[1,"two",null]},"zz":"end"})",
};

// A failed parse is recorded with EXPECT, since ASSERT returns without a value and so fits only
// void functions; the test then goes on with the value as it stands.
Json::Value Parsed(const std::string& text) {
    Json::Value value;
    std::string error;
    EXPECT_TRUE(JsonParse(text, &value, &error)) << text << ": " << error;
    return value;
}

class JsonWriterFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(JsonWriterFixtureTest, MatchesJsoncppsOwnWritersOnAscii) {
    const Json::Value value = Parsed(GetParam());
    Json::FastWriter fast;
    Json::StyledWriter styled;
    EXPECT_EQ(fast.write(value), JsonWriteCompact(value));
    EXPECT_EQ(styled.write(value), JsonWriteStyled(value));
}

INSTANTIATE_TEST_SUITE_P(, JsonWriterFixtureTest, ::testing::ValuesIn(kAsciiFixtures));

TEST(JsonWriterTest, GbkBytesPassUnchangedWhereJsoncppEscapesThem) {
    Json::Value value(Json::objectValue);
    value["name"] = "中文";            // GBK D6 D0 CE C4
    value["mixed"] = "a\"中\n";
    Json::FastWriter fast;
    // "mixed" comes first though it was set last: jsoncpp keeps members in key order.
    EXPECT_EQ("{\"mixed\":\"a\\\"中\\n\",\"name\":\"中文\"}\n", JsonWriteCompact(value));
    // jsoncpp reads the bytes as UTF-8 and writes wrong escapes; everything else is the same.
    std::string jsoncpp = fast.write(value);
    // D6 D0 read as a two-byte UTF-8 sequence is (0x16 << 6) | 0x10 = 0x0590, and CE C4 is 0x0384.
    EXPECT_NE(std::string::npos, jsoncpp.find("\\u0590\\u0384")) << jsoncpp;
    Json::StyledWriter styled;
    EXPECT_EQ("{\n   \"mixed\" : \"a\\\"中\\n\",\n   \"name\" : \"中文\"\n}\n", JsonWriteStyled(value));
    const std::string ours = JsonWriteStyled(value);
    std::string theirs = styled.write(value);
    // Each two-byte character becomes a six-byte escape in jsoncpp, so three of them add 12 bytes
    // in both forms; equal differences mean that the layout adds none.
    EXPECT_EQ(theirs.size() - ours.size(), jsoncpp.size() - JsonWriteCompact(value).size());
}

TEST(JsonWriterTest, RealsKeepFifteenDigitsAndIntegralRealsKeepTheirPoint) {
    Json::Value value(Json::arrayValue);
    for (double d : {12.34, 0.1, 1.0, -0.0, 1234567890.12345, 1e21, 0.1 + 0.2}) value.append(d);
    value.append(std::numeric_limits<double>::infinity());
    value.append(std::nan(""));
    // 0.1 + 0.2 needs 17 digits to show its error, so 15 give 0.3. JSON has no infinity or NaN:
    // the first becomes a number beyond the range of double, the second null.
    EXPECT_EQ("[12.34,0.1,1.0,-0.0,1234567890.12345,1e+21,0.3,1e+9999,null]\n", JsonWriteCompact(value));
}

TEST(JsonWriterTest, NulInsideAStringIsEscaped) {
    // The length keeps the NUL; built from the literal alone, the string would end after "a".
    const Json::Value value(std::string("a\0b", 3));
    EXPECT_EQ("\"a\\u0000b\"\n", JsonWriteCompact(value));
}

TEST(JsonWriterTest, ParseRefusesBrokenTextAndLeavesTheValue) {
    Json::Value value("kept");
    std::string error;
    EXPECT_FALSE(JsonParse("{\"a\":", &value, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ("kept", value.asString());
    // A comment before the document is accepted, and success replaces the kept value.
    ASSERT_TRUE(JsonParse("// note\n{\"a\":1}", &value, &error)) << error;
    EXPECT_EQ(1, value["a"].asInt());
}

}  // namespace
