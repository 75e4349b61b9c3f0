#pragma once
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Hessian 1.0 values, the writer of a call and the reader of a reply. Numbers on the wire are
// big-endian; strings travel as UTF-8 of 16-bit units, counted in units. Nothing here does
// I/O of its own; one thread at a time per object.
namespace hessian {

namespace exceptions {
// Every protocol failure; what() is the reason.
class io_exception : public std::exception {
public:
    explicit io_exception(std::string message) : m_message(std::move(message)) {}
    ~io_exception() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }
    [[noreturn]] virtual void raise() const { throw *this; }

private:
    std::string m_message;
};
}  // namespace exceptions

namespace wrappers {

// A value; the writer dispatches on the class name.
class Object {
public:
    explicit Object(const char* className) : m_className(className) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const std::string& ClassName() const { return m_className; }

private:
    const std::string m_className;
};

class Null : public Object {
public:
    Null() : Object("Null") {}
};

class Boolean : public Object {
public:
    explicit Boolean(bool value) : Object("Boolean"), m_value(value) {}
    bool value() const { return m_value; }

private:
    bool m_value;
};

class Integer : public Object {
public:
    explicit Integer(std::int32_t value) : Object("Integer"), m_value(value) {}
    std::int32_t value() const { return m_value; }

private:
    std::int32_t m_value;
};

class Long : public Object {
public:
    explicit Long(std::int64_t value) : Object("Long"), m_value(value) {}
    std::int64_t value() const { return m_value; }

protected:
    Long(const char* className, std::int64_t value) : Object(className), m_value(value) {}

private:
    std::int64_t m_value;
};

// Milliseconds since the epoch, carried and not interpreted.
class Date : public Long {
public:
    explicit Date(std::int64_t value) : Long("Date", value) {}
};

class Double : public Object {
public:
    explicit Double(double value) : Object("Double"), m_value(value) {}
    double value() const { return m_value; }

private:
    double m_value;
};

// 16-bit units (UTF-16 code units).
class String : public Object {
public:
    explicit String(const std::string& utf8);
    explicit String(std::u16string units) : Object("String"), m_units(std::move(units)) {}
    const std::u16string& units() const { return m_units; }
    std::string value() const;  // UTF-8

protected:
    String(const char* className, std::u16string units) : Object(className), m_units(std::move(units)) {}

private:
    std::u16string m_units;
};

class Xml : public String {
public:
    explicit Xml(std::u16string units) : String("Xml", std::move(units)) {}
};

class Binary : public Object {
public:
    explicit Binary(std::string bytes) : Object("Binary"), m_bytes(std::move(bytes)) {}
    const std::string& value() const { return m_bytes; }

private:
    std::string m_bytes;
};

class List : public Object {
public:
    List() : Object("List") {}
    void add(std::unique_ptr<Object> element) { m_elements.push_back(std::move(element)); }
    const std::vector<std::unique_ptr<Object>>& value() const { return m_elements; }

private:
    std::vector<std::unique_ptr<Object>> m_elements;
};

// Keys are UTF-8 byte strings, ordered by byte comparison.
class Map : public Object {
public:
    Map() : Object("Map") {}
    // False, value dropped, when the key is there already: the first value stays.
    bool put(const std::string& key, std::unique_ptr<Object> value);
    const std::map<std::string, std::unique_ptr<Object>>& value() const { return m_entries; }

private:
    std::map<std::string, std::unique_ptr<Object>> m_entries;
};

class Ref : public Object {
public:
    explicit Ref(std::int32_t value) : Object("Ref"), m_value(value) {}
    std::int32_t value() const { return m_value; }

private:
    std::int32_t m_value;
};

class Fault : public Object {
public:
    Fault(std::u16string code, std::u16string message, std::unique_ptr<Object> detail = nullptr)
        : Object("Fault"), m_code(std::move(code)), m_message(std::move(message)), m_detail(std::move(detail)) {}
    const std::u16string& code() const { return m_code; }
    const std::u16string& message() const { return m_message; }
    const Object* detail() const { return m_detail.get(); }

private:
    std::u16string m_code;
    std::u16string m_message;
    std::unique_ptr<Object> m_detail;
};

// Written as null.
class Remote : public Object {
public:
    Remote() : Object("Remote") {}
};

}  // namespace wrappers

// Units to UTF-8: surrogates, U+FFFE and U+FFFF become U+FFFD, U+FEFF becomes U+2060.
std::string UnitsToUtf8(const std::u16string& units);
// UTF-8 to units: what is no valid one- to three-byte sequence gives one U+FFFD.
std::u16string Utf8ToUnits(const std::string& utf8);

// The source of reply bytes.
class input_stream {
public:
    // One byte as a signed character value (bytes from 0x80 come out negative).
    virtual int read() = 0;
    virtual bool eof() const = 0;
    virtual ~input_stream() = default;
};

class string_input_stream : public input_stream {
public:
    explicit string_input_stream(std::string bytes) : m_bytes(std::move(bytes)) {}
    // Throws "string_input_stream::read(): read past end of stream" at the end.
    int read() override;
    bool eof() const override { return m_position >= m_bytes.size(); }

private:
    std::string m_bytes;
    std::size_t m_position = 0;
};

// Appends to a call text; throws io_exception only for an object of unknown class.
class hessian_output {
public:
    // "c" 1 0, then "m", the name's length and its bytes (cut at 65535; bytes from 0x80 as "?").
    static std::string open_call(const std::string& method);
    static void add_argument(std::string& call, const wrappers::Object& object);
    static void close_call(std::string& call);
    static void write_object(std::string& call, const wrappers::Object& object);

    // Pieces with no caller in the library, in the same encodings.
    static void write_call_start(std::string& out, std::uint16_t version);
    static void write_reply_start(std::string& out, std::uint16_t version);
    static void write_header(std::string& out, const std::string& name, const wrappers::Object& object);
    static void write_method(std::string& out, const std::string& name);
    static void write_end(std::string& out);
    static void write_short(std::string& out, std::uint16_t value);
    static void write_long(std::string& out, std::int64_t value);
    static void write_string(std::string& out, const std::string& utf8);
    static void write_xml(std::string& out, const std::string& utf8);
    // Units as they are: surrogates are encoded unchanged.
    static void write_string_units(std::string& out, const std::u16string& units);
};

// Reads one reply from a stream it owns. Nesting of lists, maps and faults is bounded.
class hessian_input {
public:
    static constexpr int kMaxNesting = 256;

    explicit hessian_input(std::unique_ptr<input_stream> stream) : m_stream(std::move(stream)) {}

    void open_reply();                               // "r" and two version bytes
    std::unique_ptr<wrappers::Object> read_result();  // one value
    void close_reply();                              // "z"
    std::unique_ptr<wrappers::Object> readObject(int tag);

    // Readers with no caller in the library.
    void start_call();     // "c" and two version bytes
    void complete_call();  // "z"
    std::string read_method();
    std::unique_ptr<wrappers::Object> read_header(std::string& name);
    int peek();

private:
    int read();
    std::int64_t readNumber(int bytes);
    std::u16string readChunks(int tag, char more, char last, const char* what);
    std::string readByteChunks(int tag);
    void readUnits(std::u16string& out);
    void readUnit(std::u16string& out, int& remaining);
    std::u16string readStringAfter(int tag);  // s/S or "string" error
    void skipType();
    std::unique_ptr<wrappers::Object> readList();
    std::unique_ptr<wrappers::Object> readMap();
    std::unique_ptr<wrappers::Object> readFault();

    std::unique_ptr<input_stream> m_stream;
    int m_peek = 0;
    bool m_hasPeek = false;
    int m_depth = 0;
};

}  // namespace hessian
