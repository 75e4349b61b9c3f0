/*
 * Turns a Json::Value into text in a compact or a styled layout and parses text back through
 * jsoncpp. Both writers walk the value recursively and share the helpers that render scalars and
 * quoted strings, so escaping and number format are the same in both. The styled writer also keeps
 * state between calls: the text so far, the current indent, and the rendered elements of the array
 * being measured. An array is measured before it is written, and the texts made for measuring are
 * then used for the output.
 */
#include "foundation/JsonWriter.h"

#include <json/reader.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Widest line of a one-line array, as StyledWriter counts it.
constexpr unsigned kRightMargin = 74;
// With 17 digits 0.1 would come out as 0.10000000000000001; 15 give back "0.1".
constexpr int kRealDigits = 15;

void AppendQuoted(std::string& out, const char* text, std::size_t length) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < length; ++i) {
        // Needed where char is signed: a GBK byte such as 0xD6 would be negative there, pass the
        // test for control bytes below and index kHex out of range.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

std::string Quoted(const char* text, std::size_t length) {
    std::string out;
    out.reserve(length + 2);
    AppendQuoted(out, text, length);
    return out;
}

std::string StringText(const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.getString(&begin, &end)) return std::string();
    return Quoted(begin, static_cast<std::size_t>(end - begin));
}

std::string RealText(double number) {
    if (std::isnan(number)) return "null";
    // JSON has no infinity; this is a valid number too large for a double.
    if (std::isinf(number)) return number < 0 ? "-1e+9999" : "1e+9999";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", kRealDigits, number);
    std::string text = buffer;
    for (char& c : text) {
        if (c == ',') c = '.';  // a locale's decimal comma
    }
    // Keeps a real number recognisable as one: 100.0 prints as "100" and becomes "100.0", while
    // 1e+20 already shows it by its exponent.
    if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) text += ".0";
    return text;
}

// The text of a value that is neither an array nor an object.
std::string ScalarText(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue: return "null";
        case Json::intValue: return std::to_string(value.asLargestInt());
        // Kept apart from the signed case because values above the signed 64-bit maximum would not
        // fit there.
        case Json::uintValue: return std::to_string(value.asLargestUInt());
        case Json::realValue: return RealText(value.asDouble());
        case Json::stringValue: return StringText(value);
        case Json::booleanValue: return value.asBool() ? "true" : "false";
        default: return std::string();
    }
}

// Calls itself for each element and member, so the stack depth follows the nesting of the value.
// The line end is left to JsonWriteCompact, as it must appear once and not after each nested
// value.
void WriteCompact(const Json::Value& value, std::string& out) {
    switch (value.type()) {
        case Json::arrayValue: {
            out += '[';
            const Json::ArrayIndex size = value.size();
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0) out += ',';
                WriteCompact(value[i], out);
            }
            out += ']';
            break;
        }
        case Json::objectValue: {
            out += '{';
            bool first = true;
            for (const std::string& name : value.getMemberNames()) {
                if (!first) out += ',';
                first = false;
                AppendQuoted(out, name.data(), name.size());
                out += ':';
                WriteCompact(value[name], out);
            }
            out += '}';
            break;
        }
        default: out += ScalarText(value);
    }
}

// StyledWriter's state machine, step for step, so that the layout matches byte for byte.
class StyledWriter {
public:
    // Meant for one call per object: m_document is not cleared, so a second call would append to
    // the first text.
    std::string Write(const Json::Value& root) {
        WriteValue(root);
        m_document += '\n';
        return m_document;
    }

private:
    // While an array is being measured the text goes to m_childValues instead of the document, one
    // entry per element.
    void PushValue(const std::string& text) {
        if (m_addChildValues) {
            m_childValues.push_back(text);
        } else {
            m_document += text;
        }
    }
    void WriteIndent() {
        if (!m_document.empty()) {
            const char last = m_document.back();
            if (last == ' ') return;  // after " : ": the value opens on its member's line
            if (last != '\n') m_document += '\n';
        }
        m_document += m_indent;
    }
    void WriteWithIndent(const std::string& text) {
        WriteIndent();
        m_document += text;
    }
    void Indent() { m_indent += "   "; }
    void Unindent() { m_indent.resize(m_indent.size() - 3); }

    void WriteValue(const Json::Value& value) {
        switch (value.type()) {
            case Json::arrayValue: WriteArray(value); break;
            case Json::objectValue: {
                const Json::Value::Members members = value.getMemberNames();
                if (members.empty()) {
                    // Goes through PushValue like a scalar, because an empty object may be an
                    // element of a one-line array.
                    PushValue("{}");
                    break;
                }
                WriteWithIndent("{");
                Indent();
                for (std::size_t i = 0; i < members.size(); ++i) {
                    // StyledWriter reads the name as a C string.
                    const char* name = members[i].c_str();
                    WriteWithIndent(Quoted(name, std::strlen(name)));
                    m_document += " : ";
                    WriteValue(value[members[i]]);
                    if (i + 1 < members.size()) m_document += ',';
                }
                Unindent();
                WriteWithIndent("}");
                break;
            }
            default: PushValue(ScalarText(value));
        }
    }

    void WriteArray(const Json::Value& value) {
        const Json::ArrayIndex size = value.size();
        if (size == 0) {
            PushValue("[]");
            return;
        }
        if (IsMultilineArray(value)) {
            WriteWithIndent("[");
            Indent();
            // Must be read before the loop. In [[1],2] no texts were collected for the outer
            // array, but writing the inner one fills m_childValues with "1"; testing again for the
            // second element would then read past its end.
            const bool hasChildValues = !m_childValues.empty();
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (hasChildValues) {
                    WriteWithIndent(m_childValues[i]);
                } else {
                    // Puts the element on its own line. The indent ends in a blank, so a nested
                    // "{" or "[" finds its place ready and adds no second line break.
                    WriteIndent();
                    WriteValue(value[i]);
                }
                if (i + 1 < size) m_document += ',';
            }
            Unindent();
            WriteWithIndent("]");
            return;
        }
        m_document += "[ ";
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            if (i > 0) m_document += ", ";
            m_document += m_childValues[i];
        }
        m_document += " ]";
    }

    // Decides the layout and, unless the element count or a non-empty child already settles it,
    // leaves the text of every element in m_childValues for WriteArray.
    bool IsMultilineArray(const Json::Value& value) {
        const Json::ArrayIndex size = value.size();
        // An element takes at least one character plus ", ", so from 25 elements on (75 >= 74)
        // nothing needs to be rendered to know the answer.
        bool multiLine = size * 3 >= kRightMargin;
        m_childValues.clear();
        for (Json::ArrayIndex i = 0; i < size && !multiLine; ++i) {
            const Json::Value& child = value[i];
            multiLine = (child.isArray() || child.isObject()) && !child.empty();
        }
        if (!multiLine) {
            m_childValues.reserve(size);
            m_addChildValues = true;
            // WriteArray has dealt with size 0 before, so size - 1 cannot wrap. For [1,2,3] this
            // starts at 8 and ends at 11, the length of "[ 1, 2, 3 ]".
            std::size_t lineLength = 4 + (size - 1) * 2;  // "[ " + ", " between + " ]"
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                WriteValue(value[i]);
                // Index i exists because only scalars and empty containers get this far, and each
                // of them pushes exactly one text.
                lineLength += m_childValues[i].size();
            }
            m_addChildValues = false;
            multiLine = lineLength >= kRightMargin;
        }
        return multiLine;
    }

    std::string m_document;
    std::string m_indent;
    std::vector<std::string> m_childValues;
    bool m_addChildValues = false;
};

}  // namespace

std::string JsonWriteCompact(const Json::Value& value) {
    std::string out;
    WriteCompact(value, out);
    out += '\n';
    return out;
}

std::string JsonWriteStyled(const Json::Value& value) { return StyledWriter().Write(value); }

bool JsonParse(const std::string& text, Json::Value* out, std::string* error) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Parsed into a local value first, so that a failure halfway does not reach *out.
    Json::Value parsed;
    std::string reason;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &reason)) {
        if (error) *error = reason;
        return false;
    }
    if (out) *out = std::move(parsed);
    return true;
}
