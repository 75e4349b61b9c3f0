/*
 * Runs libxml2's SAX2 parser over ANSI text and passes its events to a content handler, without
 * building a tree. ParseXmlWithSAX converts the text to UTF-8, installs the static callbacks and
 * starts the parse; the callbacks turn names and text back into ANSI and call the handler through
 * Deliver. One ParseState per parse, hung on the parser context, links these callbacks to the
 * handler and keeps the first failure. Because exceptions must not cross the C library, failures
 * are stored there and turned into the caller's message only after the parser has returned.
 */
#include "foundation/SAXContentHandlerImpl.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "foundation/ErrorText.h"
#include "foundation/TException.h"
#include "platform/CodePage.h"

bool SAXContentHandlerImpl::putDocumentLocator(const SAXLocator&) { return true; }
bool SAXContentHandlerImpl::startDocument() { return true; }
bool SAXContentHandlerImpl::endDocument() { return true; }
bool SAXContentHandlerImpl::startPrefixMapping(const std::string&, const std::string&) { return true; }
bool SAXContentHandlerImpl::endPrefixMapping(const std::string&) { return true; }
bool SAXContentHandlerImpl::startElement(const std::string&, const std::string&, const std::string&,
                                         const std::vector<SAXAttribute>&) {
    return true;
}
bool SAXContentHandlerImpl::endElement(const std::string&, const std::string&, const std::string&) { return true; }
bool SAXContentHandlerImpl::characters(const std::string&) { return true; }
bool SAXContentHandlerImpl::ignorableWhitespace(const std::string&) { return true; }
bool SAXContentHandlerImpl::processingInstruction(const std::string&, const std::string&) { return true; }
bool SAXContentHandlerImpl::skippedEntity(const std::string&) { return true; }

namespace {

constexpr const char* kDoctypeRefused = "报文含有DOCTYPE声明,不接受DTD和实体定义";
constexpr const char* kTooDeep = "XML元素嵌套层数超过限制";
constexpr const char* kTooLong = "XML报文过长";
constexpr const char* kNotWellFormed = "XML格式错误:";
constexpr const char* kHandlerStopped = "XML内容处理中止";
constexpr const char* kOutOfMemory = "内存不足";
constexpr const char* kUnknownError = "未知错误";

// No handler of ours nests deeper than a few levels; this only keeps hostile input from
// driving the parser's own stacks.
constexpr int kMaxDepth = 256;
// Only lifts libxml2's fixed caps on text sizes; nothing can expand, as no entity can be declared.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;

// Lives on the stack of ParseXmlWithSAX for one parse. OnError fills parserError without setting
// failed, so a stop requested by a callback and an error found by the parser stay apart and the
// former can take precedence.
struct ParseState {
    SAXContentHandlerImpl* handler = nullptr;
    xmlParserCtxtPtr ctxt = nullptr;
    bool failed = false;
    std::string reason;  // set with failed; empty for a parser error, taken from the parser
    std::string parserError;
};

// Borrows the parser context and reads the position at the moment of the call, so its answers move
// on as the parse does.
class ContextLocator : public SAXLocator {
public:
    explicit ContextLocator(xmlParserCtxtPtr ctxt) : m_ctxt(ctxt) {}
    int GetLineNumber() const override { return xmlSAX2GetLineNumber(m_ctxt); }
    int GetColumnNumber() const override { return xmlSAX2GetColumnNumber(m_ctxt); }

private:
    xmlParserCtxtPtr m_ctxt;
};

// ctx is the parser context itself, libxml2's default user data, so _private must be set before
// the parse starts or every callback would dereference null.
ParseState& StateOf(void* ctx) {
    return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

std::string ToAnsi(const char* utf8, std::size_t length) {
    return platform::ConvertCodePage(utf8, length, platform::kCodePageUtf8, platform::kCodePageAnsi);
}

// libxml2 passes null for an absent prefix, namespace URI or processing instruction data; the
// handler gets an empty text in its place.
std::string ToAnsi(const xmlChar* utf8) {
    if (utf8 == nullptr) return std::string();
    const char* text = reinterpret_cast<const char*>(utf8);
    return ToAnsi(text, std::char_traits<char>::length(text));
}

// Only the first reason is kept, so a later stop cannot hide the cause. The parser returns to
// ParseXmlWithSAX by itself, which then finds failed set.
void Stop(ParseState& state, const std::string& reason) {
    if (!state.failed) {
        state.failed = true;
        state.reason = reason;
    }
    xmlStopParser(state.ctxt);
}

// Runs one event of the handler; nothing may unwind through libxml2, so every failure is
// recorded here and the parse stopped.
template <typename Event>
void Deliver(void* ctx, Event&& event) noexcept {
    ParseState& state = StateOf(ctx);
    // Once stopped, the handler gets no further event, not even endDocument, whatever the parser
    // still reports while it winds down.
    if (state.failed) return;
    try {
        // Answering false gives only the general text; a handler that wants its own message to
        // reach the caller has to throw.
        if (!event(*state.handler)) Stop(state, kHandlerStopped);
    } catch (const TException& e) {
        Stop(state, e.GetMsg());
    } catch (const std::bad_alloc&) {
        Stop(state, kOutOfMemory);
    } catch (const std::exception& e) {
        Stop(state, e.what());
    } catch (...) {
        Stop(state, kUnknownError);
    }
}

void OnLocator(void* ctx, xmlSAXLocatorPtr) {
    // The locator dies with this callback, so a handler must not keep its address for later
    // events.
    ContextLocator locator(static_cast<xmlParserCtxtPtr>(ctx));
    Deliver(ctx, [&](SAXContentHandlerImpl& h) { return h.putDocumentLocator(locator); });
}

void OnStartDocument(void* ctx) {
    Deliver(ctx, [](SAXContentHandlerImpl& h) { return h.startDocument(); });
}

void OnEndDocument(void* ctx) {
    Deliver(ctx, [](SAXContentHandlerImpl& h) { return h.endDocument(); });
}

// Called as soon as "<!DOCTYPE name ..." is read, before any internal subset.
void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    // Goes straight to Stop, so the handler hears nothing of the refusal.
    Stop(StateOf(ctx), kDoctypeRefused);
}

// Without entity substitution libxml2 hands every '&' of an attribute value on as "&#38;" (for
// a tree builder to re-read); no other '&' can reach the value, as no entity can be declared.
std::string AttributeValue(const xmlChar* start, const xmlChar* end) {
    std::string value(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
    // Searching on from at + 1 keeps a replaced '&' from being read again. An attribute written as
    // &amp;#38; arrives as &#38;#38; and the replacement at 0 leaves &#38;. The next search starts
    // at 1, finds nothing, and the literal text the sender meant survives; restarting at 0 would
    // shrink it to a lone '&'.
    for (std::size_t at = value.find("&#38;"); at != std::string::npos; at = value.find("&#38;", at + 1))
        value.replace(at, 5, 1, '&');
    return ToAnsi(value.data(), value.size());
}

void OnStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                    const xmlChar** attributes) {
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // Checked ahead of Deliver, so neither the prefix mappings nor the start of the refused
    // element reach the handler.
    if (ctxt->nameNr > kMaxDepth) {
        Stop(StateOf(ctx), kTooDeep);
        return;
    }
    Deliver(ctx, [&](SAXContentHandlerImpl& h) {
        // Namespaces come as pairs of prefix and URI, and are announced before the element that
        // declares them. A default namespace has a null prefix, which becomes the empty text. They
        // are not repeated in the attribute list.
        for (int i = 0; i < namespaceCount; ++i) {
            if (!h.startPrefixMapping(ToAnsi(namespaces[2 * i]), ToAnsi(namespaces[2 * i + 1]))) return false;
        }
        std::vector<SAXAttribute> list;
        list.reserve(static_cast<std::size_t>(attributeCount));
        // Five pointers per attribute: local name, prefix, URI, value start, value end.
        for (int i = 0; i < attributeCount; ++i) {
            // The second attribute (i = 1) thus starts at pointer 5, with its value between
            // pointers 8 and 9. The value is not NUL-terminated, so the end pointer is its only
            // bound.
            const xmlChar** a = attributes + 5 * i;
            SAXAttribute attribute;
            attribute.localName = ToAnsi(a[0]);
            attribute.uri = ToAnsi(a[2]);
            attribute.qName = a[1] ? ToAnsi(a[1]) + ":" + attribute.localName : attribute.localName;
            attribute.value = AttributeValue(a[3], a[4]);
            list.push_back(std::move(attribute));
        }
        const std::string local = ToAnsi(localName);
        // The qualified name is rebuilt from its parts: prefix "p" and local name "item" give
        // "p:item", no prefix gives "item".
        return h.startElement(ToAnsi(uri), local, prefix ? ToAnsi(prefix) + ":" + local : local, list);
    });
}

void OnEndElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    Deliver(ctx, [&](SAXContentHandlerImpl& h) {
        const std::string local = ToAnsi(localName);
        return h.endElement(ToAnsi(uri), local, prefix ? ToAnsi(prefix) + ":" + local : local);
    });
}

// The parser may split one run of text over several calls, so a handler has to append until the
// next tag rather than take one call as the whole text.
void OnCharacters(void* ctx, const xmlChar* text, int length) {
    Deliver(ctx, [&](SAXContentHandlerImpl& h) {
        return h.characters(ToAnsi(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    });
}

void OnWhitespace(void* ctx, const xmlChar* text, int length) {
    Deliver(ctx, [&](SAXContentHandlerImpl& h) {
        return h.ignorableWhitespace(ToAnsi(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    });
}

void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Deliver(ctx, [&](SAXContentHandlerImpl& h) { return h.processingInstruction(ToAnsi(target), ToAnsi(data)); });
}

// An entity reference that was not expanded; with no DTD only an undeclared one, which the
// parser reports as an error as well.
void OnReference(void* ctx, const xmlChar* name) {
    Deliver(ctx, [&](SAXContentHandlerImpl& h) { return h.skippedEntity(ToAnsi(name)); });
}

void OnError(void* ctx, xmlErrorPtr error) {
    ParseState& state = StateOf(ctx);
    // Warnings are passed over and the first real error wins, since later ones are often its
    // consequences. The line prefix below makes parserError non-empty even for an error without a
    // message, so this test holds from then on.
    if (!state.parserError.empty() || error == nullptr || error->level < XML_ERR_ERROR) return;
    try {
        std::string message = error->message ? error->message : "";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        state.parserError = "第" + std::to_string(error->line) + "行:" + message;
    } catch (...) {
        state.parserError = kOutOfMemory;
    }
}

struct ParserContextFree {
    void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

// Events are delivered while parsing, so a handler may have taken in the start of a document that
// turns out to be malformed; its results count only when this returns true.
bool ParseXmlWithSAX(const std::string& xml, SAXContentHandlerImpl& handler, char* errBuf, int errLen) {
    try {
        static std::once_flag once;
        // Library setup must happen once before threads parse in parallel; call_once makes
        // concurrent first callers wait for it.
        std::call_once(once, [] { xmlInitParser(); });
        const std::string utf8 =
            platform::ConvertCodePage(xml.data(), xml.size(), platform::kCodePageAnsi, platform::kCodePageUtf8);
        // The parser takes the length as an int. The check is on the converted text, which can be
        // longer than the ANSI input.
        if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
            return Fail(errBuf, errLen, kTooLong);
        }
        std::unique_ptr<xmlParserCtxt, ParserContextFree> ctxt(xmlNewParserCtxt());
        if (!ctxt || ctxt->sax == nullptr) {
            return Fail(errBuf, errLen, kOutOfMemory);
        }
        ParseState state;
        state.handler = &handler;
        state.ctxt = ctxt.get();
        ctxt->_private = &state;
        // Only the events a content handler sees; everything that would build a tree, read a
        // DTD or resolve an entity stays unset.
        xmlSAXHandler& sax = *ctxt->sax;
        sax = xmlSAXHandler{};
        // Without this mark libxml2 would use neither the namespace-aware element callbacks nor
        // serror.
        sax.initialized = XML_SAX2_MAGIC;
        sax.setDocumentLocator = OnLocator;
        sax.startDocument = OnStartDocument;
        sax.endDocument = OnEndDocument;
        sax.internalSubset = OnDoctype;
        sax.startElementNs = OnStartElement;
        sax.endElementNs = OnEndElement;
        sax.characters = OnCharacters;
        // CDATA reaches the handler as ordinary characters, so it cannot tell the two apart.
        sax.cdataBlock = OnCharacters;
        sax.ignorableWhitespace = OnWhitespace;
        sax.processingInstruction = OnProcessingInstruction;
        sax.reference = OnReference;
        sax.serror = OnError;
        // The bytes are UTF-8 by now, so the encoding is given here and a declaration naming
        // another one, such as GBK, must not switch the decoding.
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                          kParseOptions);
        if (doc != nullptr) xmlFreeDoc(doc);
        // Tested before well-formedness, so that the handler's or the DOCTYPE reason is reported
        // rather than a parser error.
        if (state.failed) {
            return Fail(errBuf, errLen, state.reason);
        }
        // An undeclared prefix clears only nsWellFormed, so both flags are needed to refuse such a
        // document.
        if (!ctxt->wellFormed || !ctxt->nsWellFormed) {
            return Fail(errBuf, errLen, kNotWellFormed + (state.parserError.empty() ? kUnknownError : state.parserError));
        }
        return true;
    } catch (const std::bad_alloc&) {
        SetErrorText(errBuf, errLen, kOutOfMemory);
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, e.what());
    }
    return false;
}
