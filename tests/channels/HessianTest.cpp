#include "channels/Hessian.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace hessian;
using namespace hessian::wrappers;

// Bytes written as they stand, NULs included.
template <std::size_t N>
std::string B(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

std::string Written(const Object& object) {
    std::string out;
    hessian_output::write_object(out, object);
    return out;
}

std::unique_ptr<Object> ReadReply(const std::string& bytes) {
    hessian_input in(std::make_unique<string_input_stream>(bytes));
    in.open_reply();
    std::unique_ptr<Object> result = in.read_result();
    in.close_reply();
    return result;
}

std::string ReplyError(const std::string& bytes) {
    try {
        ReadReply(bytes);
    } catch (const exceptions::io_exception& e) {
        return e.what();
    }
    return "(no error)";
}

template <typename T>
const T& As(const std::unique_ptr<Object>& object, const char* className) {
    EXPECT_EQ(className, object->ClassName());
    return static_cast<const T&>(*object);
}

TEST(HessianOutput, CallOfEchoWithOneString) {
    std::string call = hessian_output::open_call("echo");
    hessian_output::add_argument(call, String("ab"));
    hessian_output::close_call(call);
    EXPECT_EQ(B("c\x01\x00m\x00\x04" "echoS\x00\x02" "abz"), call);
    EXPECT_EQ(B("c\x01\x00m\x00\x03" "a?b"), hessian_output::open_call("a\xE9" "b")) << "bytes from 0x80";
}

TEST(HessianOutput, ValuesByTheirEncoding) {
    auto list = std::make_unique<List>();
    list->add(std::make_unique<Integer>(1));
    list->add(std::make_unique<Boolean>(false));
    Map map;
    map.put("b", std::make_unique<Null>());
    map.put("a", std::move(list));
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } kCases[] = {
        {"null", Written(Null()), "N"},
        {"ref", Written(Ref(7)), "N"},
        {"remote", Written(Remote()), "N"},
        {"true", Written(Boolean(true)), "T"},
        {"integer", Written(Integer(-2)), B("I\xFF\xFF\xFF\xFE")},
        {"long", Written(Long(0x0102030405060708LL)), B("L\x01\x02\x03\x04\x05\x06\x07\x08")},
        {"date", Written(Date(1)), B("d\x00\x00\x00\x00\x00\x00\x00\x01")},
        {"double", Written(Double(1.5)), B("D\x3F\xF8\x00\x00\x00\x00\x00\x00")},
        {"empty string", Written(String("")), B("S\x00\x00")},
        {"one unit of three bytes", Written(String("\xE4\xB8\xAD")), B("S\x00\x01\xE4\xB8\xAD")},
        {"surrogate and BOM cleaned", Written(String(std::u16string{0xD800, 0xFEFF, 0xFFFF})),
         B("S\x00\x03\xEF\xBF\xBD\xE2\x81\xA0\xEF\xBF\xBD")},
        {"xml", Written(Xml(u"<a/>")), B("X\x00\x04<a/>")},
        {"binary", Written(Binary(B("\x00\xFF"))), B("B\x00\x02\x00\xFF")},
        {"map in key order", Written(map), B("MS\x00\x01" "aVI\x00\x00\x00\x01" "FzS\x00\x01" "bNz")},
        {"fault", Written(Fault(u"E1", u"m")),
         B("fS\x00\x04" "codeS\x00\x02" "E1S\x00\x07" "messageS\x00\x01" "mS\x00\x06" "detailN")},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.expected, c.bytes) << c.what;
}

TEST(HessianOutput, LongStringsAndBytesGoInChunks) {
    const std::string long40000 = Written(String(std::string(40000, 'a')));
    EXPECT_EQ(B("s\x7F\xFF") + std::string(32767, 'a') + B("S\x1C\x41") + std::string(7233, 'a'), long40000);
    EXPECT_EQ(B("S\x7F\xFF") + std::string(32767, 'a'), Written(String(std::string(32767, 'a'))))
        << "a full last chunk is still an S chunk";
    EXPECT_EQ(B("B\x80\x00") + std::string(32768, 'x'), Written(Binary(std::string(32768, 'x'))));
    EXPECT_EQ(B("b\x80\x00") + std::string(32768, 'x') + B("B\x00\x01x"), Written(Binary(std::string(32769, 'x'))));
    // Counts are units, not bytes.
    std::string chinese;
    for (int i = 0; i < 32768; ++i) chinese += "\xE4\xB8\xAD";
    const std::string written = Written(String(chinese));
    EXPECT_EQ(B("s\x7F\xFF"), written.substr(0, 3));
    EXPECT_EQ(B("S\x00\x01\xE4\xB8\xAD"), written.substr(3 + 32767 * 3));
}

TEST(HessianOutput, UnknownClassIsRefused) {
    struct Odd : Object {
        Odd() : Object("Odd") {}
    };
    std::string out;
    try {
        hessian_output::write_object(out, Odd());
        ADD_FAILURE() << "no exception";
    } catch (const exceptions::io_exception& e) {
        EXPECT_STREQ("hessian_output::write_object(): unknown object class Odd", e.what());
    }
}

TEST(HessianText, Utf8ToUnitsReplacesWhatIsNoValidSequence) {
    const struct {
        std::string utf8;
        std::u16string units;
    } kCases[] = {
        {"a\xC3\xA9\xE4\xB8\xAD", u"a\u00E9\u4E2D"},
        {"\xF0\x9F\x98\x80!", u"\uFFFD!"},     // four bytes: one replacement
        {"\xC3", u"\uFFFD"},                   // too few bytes left
        {"\xE4\x41\x42", u"\uFFFD" u"B"},      // stops after the first non-continuation byte
        {"\xC0\x80", u"\uFFFD"},               // overlong
        {"\xED\xA0\x80", u"\uFFFD"},           // a surrogate
        {"\xEF\xBF\xBE", u"\uFFFD"},           // U+FFFE
        {"\x80z", u"\uFFFDz"},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.units, Utf8ToUnits(c.utf8)) << c.utf8;
    EXPECT_EQ("\xE4\xB8\xAD", String(u"\u4E2D").value());
}

TEST(HessianInput, RepliesOfEachValue) {
    EXPECT_EQ("Null", ReadReply(B("r\x01\x00Nz"))->ClassName());
    EXPECT_EQ("hi", (As<String>(ReadReply(B("r\x01\x00S\x00\x02hiz")), "String").value()));
    EXPECT_EQ(-1, (As<Integer>(ReadReply(B("r\x01\x00I\xFF\xFF\xFF\xFFz")), "Integer").value()));
    EXPECT_EQ(0x0102030405060708LL,
              (As<Long>(ReadReply(B("r\x01\x00L\x01\x02\x03\x04\x05\x06\x07\x08z")), "Long").value()));
    EXPECT_EQ(2, (As<Date>(ReadReply(B("r\x01\x00" "d\x00\x00\x00\x00\x00\x00\x00\x02z")), "Date").value()));
    EXPECT_EQ(1.5, (As<Double>(ReadReply(B("r\x01\x00" "D\x3F\xF8\x00\x00\x00\x00\x00\x00z")), "Double").value()));
    EXPECT_TRUE((As<Boolean>(ReadReply(B("r\x01\x00Tz")), "Boolean").value()));
    EXPECT_EQ(9, (As<Ref>(ReadReply(B("r\x01\x00R\x00\x00\x00\x09z")), "Ref").value()));
    EXPECT_EQ(B("ab\x00"), (As<Binary>(ReadReply(B("r\x01\x00" "b\x00\x01" "aB\x00\x02" "b\x00z")), "Binary").value()));
    EXPECT_EQ(u"<a>b</a>", (As<Xml>(ReadReply(B("r\x01\x00x\x00\x03<a>X\x00\x05" "b</a>z")), "Xml").units()));
    EXPECT_EQ("abc", (As<String>(ReadReply(B("r\x01\x00s\x00\x02" "abS\x00\x01" "cz")), "String").value()));
    // Two units for a character beyond U+FFFF, in the CESU-8 form, counted as two.
    EXPECT_EQ(u"\U0001F600x",
              (As<String>(ReadReply(B("r\x01\x00S\x00\x03\xED\xA0\xBD\xED\xB8\x80xz")), "String").units()));

    const auto list = ReadReply(B("r\x01\x00Vt\x00\x04listl\x00\x00\x00\x02I\x00\x00\x00\x01I\x00\x00\x00\x02zz"));
    const auto& elements = As<List>(list, "List").value();
    ASSERT_EQ(2u, elements.size());
    EXPECT_EQ(2, static_cast<const Integer&>(*elements[1]).value());

    const auto map = ReadReply(B("r\x01\x00Mt\x00\x01TS\x00\x01" "aI\x00\x00\x00\x01S\x00\x01" "aI\x00\x00\x00\x02zz"));
    const auto& entries = As<Map>(map, "Map").value();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(1, static_cast<const Integer&>(*entries.at("a")).value()) << "the first value stays";
}

TEST(HessianInput, FaultTakesTheClosingByte) {
    const std::string reply = B("r\x01\x00" "fS\x00\x04" "codeS\x00\x05" "Boom!S\x00\x07" "messageS\x00\x03" "badS\x00\x06"
                                "detailMS\x00\x01" "kNzz");
    hessian_input in(std::make_unique<string_input_stream>(reply));
    in.open_reply();
    const auto fault = in.read_result();
    EXPECT_EQ(u"Boom!", (As<Fault>(fault, "Fault").code()));
    EXPECT_EQ(u"bad", static_cast<const Fault&>(*fault).message());
    EXPECT_EQ(nullptr, static_cast<const Fault&>(*fault).detail());
    EXPECT_EQ("string_input_stream::read(): read past end of stream", ReplyError(reply));
}

TEST(HessianInput, EveryErrorText) {
    const struct {
        std::string bytes;
        std::string error;
    } kCases[] = {
        {"xyz", "expected hessian reply at x"},
        {B("\x80\x01\x00Nz"), "expected hessian reply at end of file"},
        {B("r\x01\x00N"), "string_input_stream::read(): read past end of stream"},
        {B("r\x01\x00Ny"), "expected end of reply at y"},
        {B("r\x01\x00Qz"), "hessian_input::readObject(): tag Q cannot be handled"},
        {B("r\x01\x00s\x00\x01" "aIz"), "expected string at I"},
        {B("r\x01\x00x\x00\x01" "aSz"), "expected xml at S"},
        {B("r\x01\x00" "b\x00\x01" "aSz"), "expected bytes at S"},
        {B("r\x01\x00MI\x00\x00\x00\x01Nzz"), "expected string at I"},
        {B("r\x01\x00" "fS\x00\x04" "codeI\x00\x00\x00\x01zz"), "expected string at I"},
        {B("r\x01\x00S\x00\x01\xFFz"), "bad CESU-8 encoding"},
        {B("r\x01\x00S\x00\x01\xC1\x81z"), "bad CESU-8 encoding"},
        {B("r\x01\x00S\x00\x01\xED\xB8\x80z"), "bad CESU-8 encoding"},          // a lone low surrogate
        {B("r\x01\x00S\x00\x01\xED\xA0\xBD\xED\xB8\x80z"), "bad CESU-8 encoding"},  // a pair counts two
        {B("r\x01\x00S\x00\x02\xED\xA0\xBDxz"), "bad CESU-8 encoding"},
        {B("r\x01\x00S\x00\x01\xEF\xBF\xBFz"), "bad CESU-8 encoding"},
        {B("r\x01\x00S\x00\x05hi"), "string_input_stream::read(): read past end of stream"},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.error, ReplyError(c.bytes)) << c.bytes;
}

TEST(HessianInput, CallSideReadersAndTheirErrors) {
    hessian_input call(std::make_unique<string_input_stream>(B("c\x01\x00H\x00\x01hNm\x00\x04" "echoz")));
    call.start_call();
    std::string name;
    EXPECT_EQ("Null", call.read_header(name)->ClassName());
    EXPECT_EQ("h", name);
    EXPECT_EQ("echo", call.read_method());
    EXPECT_EQ('z', call.peek());
    call.complete_call();
    const struct {
        std::string bytes;
        void (*step)(hessian_input&);
        const char* error;
    } kCases[] = {
        {"x", [](hessian_input& in) { in.start_call(); }, "expected hessian call at x"},
        {"y", [](hessian_input& in) { in.complete_call(); }, "expected end of call at y"},
        {"m", [](hessian_input& in) { std::string n; in.read_header(n); }, "expected header at m"},
        {"H", [](hessian_input& in) { in.read_method(); }, "expected method at H"},
    };
    for (const auto& c : kCases) {
        hessian_input in(std::make_unique<string_input_stream>(c.bytes));
        try {
            c.step(in);
            ADD_FAILURE() << c.error;
        } catch (const exceptions::io_exception& e) {
            EXPECT_STREQ(c.error, e.what());
        }
    }
}

TEST(HessianInput, NestingIsBounded) {
    const int limit = hessian_input::kMaxNesting;
    const std::string fits = "r\x01" + std::string(1, '\0') + std::string(limit, 'V') + std::string(limit, 'z') + "z";
    EXPECT_EQ("List", ReadReply(fits)->ClassName());
    const std::string deep = "r\x01" + std::string(1, '\0') + std::string(limit + 1, 'V');
    EXPECT_EQ("hessian_input::readObject(): nesting too deep", ReplyError(deep));
    const std::string deepMaps = "r\x01" + std::string(1, '\0') + std::string(100000, 'M');
    EXPECT_EQ("expected string at M", ReplyError(deepMaps)) << "a map key must be a string";
    std::string deepFaults = "r\x01" + std::string(1, '\0');
    for (int i = 0; i <= limit; ++i) deepFaults += B("fS\x00\x06" "detail");
    EXPECT_EQ("hessian_input::readObject(): nesting too deep", ReplyError(deepFaults));
}

TEST(HessianGrammar, WrittenValuesReadBack) {
    Map map;
    auto list = std::make_unique<List>();
    list->add(std::make_unique<String>(std::string(40000, 'q')));
    list->add(std::make_unique<Binary>(std::string(70000, '\x01')));
    list->add(std::make_unique<Long>(-5));
    map.put("\xE4\xB8\xAD", std::move(list));
    map.put("x", std::make_unique<Xml>(u"<x/>"));
    const std::string reply = "r\x01" + std::string(1, '\0') + Written(map) + "z";
    const auto back = ReadReply(reply);
    EXPECT_EQ(Written(map), Written(*back));
}

}  // namespace
