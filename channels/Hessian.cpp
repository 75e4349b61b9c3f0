/*
 * Turns value objects into Hessian bytes and back. The writer keeps no state: each function
 * appends to the caller's string, so a call is built by open_call, then one add_argument per
 * argument, then close_call. The reader pulls bytes from its stream through one byte of
 * look-ahead, chooses a branch by the tag byte, and recurses for lists, maps and faults. Text is
 * held as 16-bit units that are encoded one by one, so lengths of strings count units and not
 * bytes. Protocol errors leave both sides as io_exception.
 */
#include "channels/Hessian.h"

#include <cstring>

namespace hessian {

namespace {

using exceptions::io_exception;

constexpr std::size_t kStringChunk = 32767;
constexpr std::size_t kBinaryChunk = 32768;
constexpr std::size_t kMaxName = 65535;
constexpr char16_t kReplacement = 0xFFFD;

// Never returns, so a caller may treat the tag as checked on the line after its test.
[[noreturn]] void Expected(const char* what, int byte) {
    if (byte < 0) throw io_exception(std::string("expected ") + what + " at end of file");
    throw io_exception(std::string("expected ") + what + " at " + static_cast<char>(byte));
}

// High byte first: 32767 goes out as 7F FF. Higher bits are dropped silently, so callers cut or
// chunk their lengths to 65535 at most beforehand.
void PutShort(std::string& out, std::size_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

// Writes the lowest bytes of value, highest first: 258 in 4 bytes is 00 00 01 02.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Encodes one unit without looking at its neighbours: 0x20AC becomes E2 82 AC. A surrogate passed
// in gets three bytes of its own, so a pair takes six.
void PutUnit(std::string& out, char16_t unit) {
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// Replaces unit for unit and never drops one, so a chunk length taken before cleaning still holds
// afterwards. A surrogate pair becomes two U+FFFD.
char16_t Cleaned(char16_t unit) {
    if ((unit >= 0xD800 && unit <= 0xDFFF) || unit == 0xFFFE || unit == 0xFFFF) return kReplacement;
    if (unit == 0xFEFF) return 0x2060;
    return unit;
}

// Chunks of at most kStringChunk units: "more" chunks are full, the "last" one holds the rest.
void PutChunkedUnits(std::string& out, const std::u16string& units, char more, char last, bool clean) {
    std::size_t at = 0;
    // The test is strict, so exactly 32767 units go out as a single last chunk. 40000 units give
    // one full chunk of 32767 and a last one of 7233. The subtraction cannot wrap, because at only
    // advances past units known to exist.
    while (units.size() - at > kStringChunk) {
        out += more;
        PutShort(out, kStringChunk);
        for (std::size_t i = 0; i < kStringChunk; ++i) PutUnit(out, clean ? Cleaned(units[at + i]) : units[at + i]);
        at += kStringChunk;
    }
    // Written even for an empty text, with length 0: the reader keeps asking for chunks until it
    // meets the last tag.
    out += last;
    PutShort(out, units.size() - at);
    for (; at < units.size(); ++at) PutUnit(out, clean ? Cleaned(units[at]) : units[at]);
}

void PutBinary(std::string& out, const std::string& bytes) {
    std::size_t at = 0;
    // Same scheme as for strings, counted in bytes: 70000 bytes give two 'b' chunks of 32768 and a
    // 'B' chunk of 4464.
    while (bytes.size() - at > kBinaryChunk) {
        out += 'b';
        PutShort(out, kBinaryChunk);
        out.append(bytes, at, kBinaryChunk);
        at += kBinaryChunk;
    }
    out += 'B';
    PutShort(out, bytes.size() - at);
    out.append(bytes, at, std::string::npos);
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// ---- texts

std::string UnitsToUtf8(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (char16_t unit : units) PutUnit(out, Cleaned(unit));
    return out;
}

// Never fails, and each round consumes at least one byte, so the loop ends on arbitrary input.
// Four-byte sequences are recognised only to be consumed whole; they yield one U+FFFD and not a
// surrogate pair.
std::u16string Utf8ToUnits(const std::string& utf8) {
    std::u16string out;
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        // Stays 0 for a byte that cannot start a sequence, such as a lone continuation byte or one
        // from 0xF8 up.
        std::size_t length = 0;
        if ((c & 0xE0) == 0xC0) length = 2;
        else if ((c & 0xF0) == 0xE0) length = 3;
        else if ((c & 0xF8) == 0xF0) length = 4;
        if (length == 0 || i + length > n) {  // a stray byte, or too few left: itself alone
            out += kReplacement;
            ++i;
            continue;
        }
        // Consume up to the sequence's length, stopping after the first non-continuation byte.
        std::size_t used = 1;
        bool whole = true;
        while (used < length) {
            const bool continuation = IsContinuation(static_cast<unsigned char>(utf8[i + used]));
            // Counted before the test, so the byte that breaks the sequence is swallowed with it:
            // E2 41 42 gives U+FFFD and then B.
            ++used;
            if (!continuation) {
                whole = false;
                break;
            }
        }
        // The replacement stands unless a branch below accepts the value, which also covers broken
        // and four-byte sequences.
        char16_t unit = kReplacement;
        if (whole && length == 2) {
            const unsigned value = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            // Refuses overlong forms: C0 80 would decode to 0, which belongs in one byte.
            if (value >= 0x80) unit = static_cast<char16_t>(value);
        } else if (whole && length == 3) {
            const unsigned value = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            // Also keeps out surrogates, U+FFFE and U+FFFF, so a surrogate pair encoded as two
            // three-byte sequences comes out as two U+FFFD.
            if (value >= 0x800 && value <= 0xFFFD && (value < 0xD800 || value > 0xDFFF))
                unit = static_cast<char16_t>(value);
        }
        out += unit;
        i += used;
    }
    return out;
}

namespace wrappers {

String::String(const std::string& utf8) : Object("String"), m_units(Utf8ToUnits(utf8)) {}

std::string String::value() const { return UnitsToUtf8(m_units); }

bool Map::put(const std::string& key, std::unique_ptr<Object> value) {
    // A value that is not inserted is destroyed when this function returns, since it was passed by
    // value.
    return m_entries.emplace(key, std::move(value)).second;
}

}  // namespace wrappers

int string_input_stream::read() {
    if (m_position >= m_bytes.size()) throw io_exception("string_input_stream::read(): read past end of stream");
    // A byte FF comes back as -1. Tags are ASCII and compare directly, but code that needs the
    // bits must cast to unsigned char first.
    return static_cast<signed char>(m_bytes[m_position++]);
}

// ---- writer

std::string hessian_output::open_call(const std::string& method) {
    std::string call;
    // For a method named add, the text so far is c 01 00 m 00 03 add; the arguments follow
    // directly, without a count.
    write_call_start(call, 0x0100);
    write_method(call, method);
    return call;
}

void hessian_output::add_argument(std::string& call, const wrappers::Object& object) { write_object(call, object); }

void hessian_output::close_call(std::string& call) { write_end(call); }

void hessian_output::write_object(std::string& call, const wrappers::Object& object) {
    using namespace wrappers;
    // The name alone decides the static_cast below, so a class that reports one of these names
    // must really derive from the type used in that branch.
    const std::string& name = object.ClassName();
    // The number held by a Ref is lost here: one taken from a reply and written again becomes a
    // null.
    if (name == "Null" || name == "Ref" || name == "Remote") {
        call += 'N';
    } else if (name == "Boolean") {
        call += static_cast<const Boolean&>(object).value() ? 'T' : 'F';
    } else if (name == "Integer") {
        call += 'I';
        // Going through the unsigned type keeps the two's complement pattern: -2 is written as FF
        // FF FF FE.
        PutNumber(call, static_cast<std::uint32_t>(static_cast<const Integer&>(object).value()), 4);
    } else if (name == "Long" || name == "Date") {
        // Date derives from Long, so one cast serves both and only the tag differs.
        call += name == "Long" ? 'L' : 'd';
        PutNumber(call, static_cast<std::uint64_t>(static_cast<const Long&>(object).value()), 8);
    } else if (name == "Double") {
        const double value = static_cast<const Double&>(object).value();
        std::uint64_t bits = 0;
        // Copies the bit pattern, not the numeric value: 1.0 is written as 3F F0 and six zero
        // bytes.
        std::memcpy(&bits, &value, sizeof bits);
        call += 'D';
        PutNumber(call, bits, 8);
    } else if (name == "String") {
        PutChunkedUnits(call, static_cast<const String&>(object).units(), 's', 'S', true);
    } else if (name == "Xml") {
        PutChunkedUnits(call, static_cast<const Xml&>(object).units(), 'x', 'X', true);
    } else if (name == "Binary") {
        PutBinary(call, static_cast<const Binary&>(object).value());
    } else if (name == "List") {
        call += 'V';
        // Elements are dereferenced unchecked, so an absent one has to be added as a Null object.
        // Map values, in contrast, may be null pointers.
        for (const auto& element : static_cast<const List&>(object).value()) write_object(call, *element);
        call += 'z';
    } else if (name == "Map") {
        call += 'M';
        // Entries go out in the byte order of their keys, not in the order they were put.
        for (const auto& entry : static_cast<const Map&>(object).value()) {
            PutChunkedUnits(call, Utf8ToUnits(entry.first), 's', 'S', true);
            if (entry.second) write_object(call, *entry.second);
            else call += 'N';
        }
        call += 'z';
    } else if (name == "Fault") {
        const auto& fault = static_cast<const Fault&>(object);
        call += 'f';
        // The length is given because the literal holds a zero byte: 1 tag, 2 length bytes and 4
        // letters make 7. The literal is split since the c of code would otherwise be read as part
        // of the hex escape.
        call.append("S\x00\x04" "code", 7);
        PutChunkedUnits(call, fault.code(), 's', 'S', true);
        call.append("S\x00\x07" "message", 10);
        PutChunkedUnits(call, fault.message(), 's', 'S', true);
        call.append("S\x00\x06" "detail", 9);
        if (fault.detail()) write_object(call, *fault.detail());
        else call += 'N';
    } else {
        // Whatever was appended before the throw stays in call, which then holds a partial
        // message.
        throw io_exception("hessian_output::write_object(): unknown object class " + name);
    }
}

void hessian_output::write_call_start(std::string& out, std::uint16_t version) {
    out += 'c';
    PutShort(out, version);
}

void hessian_output::write_reply_start(std::string& out, std::uint16_t version) {
    out += 'r';
    PutShort(out, version);
}

void hessian_output::write_header(std::string& out, const std::string& name, const wrappers::Object& object) {
    // Name and length are cut together, because the two length bytes cannot express more than
    // 65535. The bytes are copied unchanged, unlike those of a method name.
    const std::size_t length = name.size() < kMaxName ? name.size() : kMaxName;
    out += 'H';
    PutShort(out, length);
    out.append(name, 0, length);
    write_object(out, object);
}

void hessian_output::write_method(std::string& out, const std::string& name) {
    const std::size_t length = name.size() < kMaxName ? name.size() : kMaxName;
    out += 'm';
    PutShort(out, length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // One '?' per byte and not per character keeps the length written above correct; a
        // two-byte UTF-8 letter turns into two.
        out += c >= 0x80 ? '?' : static_cast<char>(c);
    }
}

void hessian_output::write_end(std::string& out) { out += 'z'; }

void hessian_output::write_short(std::string& out, std::uint16_t value) { PutShort(out, value); }

void hessian_output::write_long(std::string& out, std::int64_t value) {
    out += 'L';
    PutNumber(out, static_cast<std::uint64_t>(value), 8);
}

void hessian_output::write_string(std::string& out, const std::string& utf8) {
    PutChunkedUnits(out, Utf8ToUnits(utf8), 's', 'S', true);
}

void hessian_output::write_xml(std::string& out, const std::string& utf8) {
    PutChunkedUnits(out, Utf8ToUnits(utf8), 'x', 'X', true);
}

// readUnit refuses a lone surrogate written this way.
void hessian_output::write_string_units(std::string& out, const std::u16string& units) {
    PutChunkedUnits(out, units, 's', 'S', false);
}

// ---- reader

int hessian_input::read() {
    // The peeked byte must be handed out first, or it would be lost and the following bytes
    // misread.
    if (m_hasPeek) {
        m_hasPeek = false;
        return m_peek;
    }
    return m_stream->read();
}

int hessian_input::peek() {
    if (!m_hasPeek) {
        // The flag is set only after the stream has delivered, so a throw at the end of the stream
        // leaves no false look-ahead.
        m_peek = m_stream->read();
        m_hasPeek = true;
    }
    return m_peek;
}

// Each byte is made unsigned before it is merged, as a negative one would set all higher bits.
// Shorter numbers are not sign-extended: FF FF FF FE in 4 bytes gives 4294967294, and the caller's
// cast to 32 bits makes it -2.
std::int64_t hessian_input::readNumber(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(read());
    return static_cast<std::int64_t>(value);
}

void hessian_input::open_reply() {
    const int tag = read();
    if (tag != 'r') Expected("hessian reply", tag);
    // The version bytes are consumed unchecked; if left in the stream, the first would be taken
    // for the tag of the result.
    read();
    read();
}

std::unique_ptr<wrappers::Object> hessian_input::read_result() { return readObject(read()); }

// Not to be called after a Fault, whose reading has already consumed the closing 'z'.
void hessian_input::close_reply() {
    const int tag = read();
    if (tag != 'z') Expected("end of reply", tag);
}

void hessian_input::start_call() {
    const int tag = read();
    if (tag != 'c') Expected("hessian call", tag);
    read();
    read();
}

void hessian_input::complete_call() {
    const int tag = read();
    if (tag != 'z') Expected("end of call", tag);
}

std::string hessian_input::read_method() {
    const int tag = read();
    if (tag != 'm') Expected("method", tag);
    // Counts bytes here, not units, so the name is taken byte by byte without decoding.
    const std::size_t length = static_cast<std::size_t>(readNumber(2));
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>(read());
    return name;
}

std::unique_ptr<wrappers::Object> hessian_input::read_header(std::string& name) {
    const int tag = read();
    if (tag != 'H') Expected("header", tag);
    const std::size_t length = static_cast<std::size_t>(readNumber(2));
    name.clear();
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>(read());
    return readObject(read());
}

// One character of a chunk: a one-, two- or three-byte sequence; a high surrogate must be
// followed by a low one, and the pair takes two of the chunk's count.
void hessian_input::readUnit(std::u16string& out, int& remaining) {
    // Malformed text ends the reading with an exception, whereas Utf8ToUnits puts in a replacement
    // character.
    auto bad = [] { throw io_exception("bad CESU-8 encoding"); };
    auto next = [&]() -> unsigned {
        const unsigned char c = static_cast<unsigned char>(read());
        if (!IsContinuation(c)) bad();
        return c & 0x3Fu;
    };
    auto three = [&](unsigned lead) { return ((lead & 0x0Fu) << 12) | (next() << 6) | next(); };
    const unsigned char c = static_cast<unsigned char>(read());
    --remaining;
    if (c < 0x80) {
        out += static_cast<char16_t>(c);
        return;
    }
    if ((c & 0xE0) == 0xC0) {
        const unsigned value = ((c & 0x1Fu) << 6) | next();
        // Overlong forms are refused: C1 BF would give 0x7F, which fits in one byte.
        if (value < 0x80) bad();
        out += static_cast<char16_t>(value);
        return;
    }
    // Stops stray continuation bytes and four-byte leads; characters beyond 16 bits must arrive as
    // a surrogate pair.
    if ((c & 0xF0) != 0xE0) bad();
    const unsigned value = three(c);
    if (value >= 0xD800 && value <= 0xDBFF) {
        // The low half needs a place in the same chunk's count, so a high surrogate as the last
        // unit is an error. The check also keeps remaining from going below zero.
        if (remaining < 1) bad();
        const unsigned char lead = static_cast<unsigned char>(read());
        if ((lead & 0xF0) != 0xE0) bad();
        const unsigned low = three(lead);
        if (low < 0xDC00 || low > 0xDFFF) bad();
        --remaining;
        out += static_cast<char16_t>(value);
        out += static_cast<char16_t>(low);
        return;
    }
    // High surrogates were handled above, so a low one arriving here has no partner. Overlong
    // forms, U+FFFE and U+FFFF are refused too.
    if (value < 0x800 || value > 0xFFFD || (value >= 0xDC00 && value <= 0xDFFF)) bad();
    out += static_cast<char16_t>(value);
}

void hessian_input::readUnits(std::u16string& out) {
    // The count is in units, so the number of bytes consumed is known only after decoding.
    int remaining = static_cast<int>(readNumber(2));
    while (remaining > 0) readUnit(out, remaining);
}

// The caller has already read the first tag. Chunks are joined until the last tag: s 00 02 ab S 00
// 01 c gives abc. Another tag after a "more" chunk is an error, even though text was already
// collected.
std::u16string hessian_input::readChunks(int tag, char more, char last, const char* what) {
    std::u16string units;
    while (tag == more) {
        readUnits(units);
        tag = read();
    }
    if (tag != last) Expected(what, tag);
    readUnits(units);
    return units;
}

std::string hessian_input::readByteChunks(int tag) {
    std::string bytes;
    // The tag is tested before its length is read, so a 'b' chunk must be followed by another
    // chunk, and only 'B' ends the loop.
    for (;;) {
        if (tag != 'b' && tag != 'B') Expected("bytes", tag);
        const std::size_t length = static_cast<std::size_t>(readNumber(2));
        for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(read());
        if (tag == 'B') return bytes;
        tag = read();
    }
}

std::u16string hessian_input::readStringAfter(int tag) { return readChunks(tag, 's', 'S', "string"); }

// "t", a 16-bit length and that many characters; the type is not used.
void hessian_input::skipType() {
    // Takes the 't' that the caller has only peeked at.
    read();
    std::u16string ignored;
    readUnits(ignored);
}

std::unique_ptr<wrappers::Object> hessian_input::readList() {
    auto list = std::make_unique<wrappers::List>();
    for (;;) {
        // Type and length are optional, so the next byte may already be the first element's tag
        // and must stay unread until it is known.
        const int next = peek();
        if (next == 't') {
            skipType();
        } else if (next == 'l') {
            read();
            // The announced length is dropped; the closing 'z' alone ends the list. V l 00 00 00
            // 01 I 00 00 00 05 z gives a list with the Integer 5.
            readNumber(4);
        } else {
            break;
        }
    }
    // A nested list or map consumes its own 'z', so one seen here belongs to this list.
    for (int tag = read(); tag != 'z'; tag = read()) list->add(readObject(tag));
    return list;
}

std::unique_ptr<wrappers::Object> hessian_input::readMap() {
    auto map = std::make_unique<wrappers::Map>();
    while (peek() == 't') skipType();
    for (int tag = read(); tag != 'z'; tag = read()) {
        // Keys must be strings; another tag raises the "string" error.
        const std::string key = UnitsToUtf8(readStringAfter(tag));
        // The value of a repeated key is still read in full, which keeps the stream in step, and
        // then dropped by put.
        map->put(key, readObject(read()));
    }
    return map;
}

std::unique_ptr<wrappers::Object> hessian_input::readFault() {
    std::u16string code;
    std::u16string message;
    // Fields may come in any order. A missing one stays empty, and a repeated code or message
    // overwrites the earlier one, unlike in a map.
    for (int tag = read(); tag != 'z'; tag = read()) {
        const std::string key = UnitsToUtf8(readStringAfter(tag));
        if (key == "code") code = readStringAfter(read());
        else if (key == "message") message = readStringAfter(read());
        else readObject(read());  // detail and anything else: read and dropped
    }
    return std::make_unique<wrappers::Fault>(std::move(code), std::move(message));
}

// The tag must already be consumed. The result is never null: a null on the wire becomes a Null
// object, and everything unreadable throws.
std::unique_ptr<wrappers::Object> hessian_input::readObject(int tag) {
    using namespace wrappers;
    // A reply is outside input: its depth must not decide how deep our stack goes.
    struct Depth {
        explicit Depth(int& depth) : m_depth(depth) {
            // Simple values count as a level too, so the 257th nested readObject throws. The count
            // is taken back by hand because a destructor does not run when its constructor throws.
            if (++m_depth > kMaxNesting) {
                --m_depth;
                throw io_exception("hessian_input::readObject(): nesting too deep");
            }
        }
        // Runs on return and on exception alike, so siblings do not add up; only open levels
        // count.
        ~Depth() { --m_depth; }
        int& m_depth;
    } depth(m_depth);
    switch (tag) {
    case 'N': return std::make_unique<Null>();
    case 'T': return std::make_unique<Boolean>(true);
    case 'F': return std::make_unique<Boolean>(false);
    case 'I': return std::make_unique<Integer>(static_cast<std::int32_t>(readNumber(4)));
    case 'L': return std::make_unique<Long>(readNumber(8));
    case 'd': return std::make_unique<Date>(readNumber(8));
    case 'D': {
        const std::uint64_t bits = static_cast<std::uint64_t>(readNumber(8));
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return std::make_unique<Double>(value);
    }
    case 's':
    // The tag is passed on, as it decides whether further chunks follow.
    case 'S': return std::make_unique<String>(readStringAfter(tag));
    case 'x':
    case 'X': return std::make_unique<Xml>(readChunks(tag, 'x', 'X', "xml"));
    case 'b':
    case 'B': return std::make_unique<Binary>(readByteChunks(tag));
    case 'V': return readList();
    case 'M': return readMap();
    // Only the number is kept; it is not resolved to the object it refers to.
    case 'R': return std::make_unique<Ref>(static_cast<std::int32_t>(readNumber(4)));
    case 'f': return readFault();
    // A 'z' in place of a value also ends here, for example after a map key without a value.
    default:
        throw io_exception(std::string("hessian_input::readObject(): tag ") + static_cast<char>(tag) +
                           " cannot be handled");
    }
}

}  // namespace hessian
