#pragma once
#include <string>
#include <vector>

// One attribute of a start tag, as the SAX reader hands it on: names and value in the ANSI code
// page, entities and character references already resolved by the parser.
struct SAXAttribute {
    std::string uri;
    std::string localName;
    std::string qName;
    std::string value;
};

// Where the parser is; valid only during the call it is handed to.
class SAXLocator {
public:
    virtual ~SAXLocator() = default;
    virtual int GetLineNumber() const = 0;
    virtual int GetColumnNumber() const = 0;
};

// A content handler for ParseXmlWithSAX: every event does nothing and answers true, so a
// handler overrides only what it reads. An event answering false stops the parse; a handler
// that refuses a document throws TException with the text the caller gets. Texts are in the
// ANSI code page.
class SAXContentHandlerImpl {
public:
    SAXContentHandlerImpl() = default;
    SAXContentHandlerImpl(const SAXContentHandlerImpl&) = delete;
    SAXContentHandlerImpl& operator=(const SAXContentHandlerImpl&) = delete;

    virtual bool putDocumentLocator(const SAXLocator& locator);
    virtual bool startDocument();
    virtual bool endDocument();
    virtual bool startPrefixMapping(const std::string& prefix, const std::string& uri);
    virtual bool endPrefixMapping(const std::string& prefix);
    virtual bool startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                              const std::vector<SAXAttribute>& attributes);
    virtual bool endElement(const std::string& uri, const std::string& localName, const std::string& qName);
    virtual bool characters(const std::string& text);
    virtual bool ignorableWhitespace(const std::string& text);
    virtual bool processingInstruction(const std::string& target, const std::string& data);
    virtual bool skippedEntity(const std::string& name);
    virtual ~SAXContentHandlerImpl() = default;
};

// Parses xml (ANSI bytes, whatever its declaration names) and hands every event to handler.
// Nothing is fetched and nothing is expanded: a DOCTYPE is refused before any DTD is read, so
// no entity can be declared; only the five predefined entities and character references are
// resolved. Nesting is bounded. False with the reason in errBuf (cut to errLen) when the text
// is not well-formed, is refused, or the handler threw (its text) or answered false.
bool ParseXmlWithSAX(const std::string& xml, SAXContentHandlerImpl& handler, char* errBuf, int errLen);
