#pragma once
#include <memory>
#include <string>

#include "foundation/QVProperty.h"

struct _xmlDoc;
struct _xmlXPathContext;

// The XML document the adapters load a host request or a bank answer into, read and change
// by XPath and write back out. Texts go in and come out in the ANSI code page (GBK); the tree
// is kept in UTF-8. Bank answers are outside input: a document with a DOCTYPE is refused,
// nothing is fetched from the network and no entity is expanded.
//
// Every method reports through a result value plus, where it says so, a message written into
// errBuf (cut to errLen - 1 bytes and NUL-terminated; nothing is written when errBuf is null).
// No exception leaves any method. Paths are XPath 1.0 expressions evaluated on the document
// node; the first selected node in document order is used. A path that selects nothing or is
// not valid XPath gives false or the empty text silently, as does any call before a
// successful load.
//
// An object belongs to one thread at a time; separate objects may be used on separate
// threads at once.
class QVXmlDocument {
public:
    QVXmlDocument();
    ~QVXmlDocument();
    QVXmlDocument(const QVXmlDocument&) = delete;
    QVXmlDocument& operator=(const QVXmlDocument&) = delete;

    // Parses xmlText (the XML itself, not a file name); an encoding named in its declaration
    // is ignored, since the text is already in the ANSI code page. On success the new document
    // replaces the old one. Text that is not well-formed gives false without a message (callers
    // write their own); a DOCTYPE gives false with a message. After a failure the object holds
    // no document.
    bool LoadXmlFile(const std::string& xmlText, char* errBuf, int errLen);
    bool HasSelectNode(char* errBuf, const std::string& xpath, int errLen);
    // The text of the selected node: for an element or the document all descendant text and
    // CDATA concatenated, white space kept; for an attribute its value; for a text, CDATA,
    // comment or processing instruction node its content.
    std::string GetElementText(char* errBuf, const std::string& xpath, int errLen);
    // Replaces the text of the selected node; for an element all its children give way to one
    // text node (none for the empty text).
    bool SetElementText(char* errBuf, const std::string& xpath, const std::string& text, int errLen);
    // Appends <name>text</name> as the last child of the node parentPath selects: an element,
    // or the document when it has no document element.
    bool CreateNodeElement(char* errBuf, const std::string& name, const std::string& text,
                           const std::string& parentPath, int errLen);
    // Removes the selected node with everything below it. The document node and attributes
    // are not removed (false, no message, nothing changed).
    bool RemoveNode(char* errBuf, const std::string& xpath, int errLen);
    // The document element written out: no declaration, nothing outside the document element,
    // no indentation or line breaks added. Elements without children are written "<a/>";
    // attribute values in double quotes; "&", "<", ">" escaped everywhere, and '"', CR, LF and
    // TAB in attribute values, CR in text, as character references, so that parsing the
    // output again gives the same tree.
    std::string GetXml(char* errBuf, int errLen);
    // For every child of the selected node that is not a text node and whose text is not
    // empty: result[child's name] = its text; a later child of the same name wins. Comments
    // and CDATA sections count, named "#comment" and "#cdata-section".
    QVProperty GetChildNodeElement(const std::string& xpath, char* errBuf, int errLen);

    // Canonical XML 1.0 without comments (UTF-8) of the first element, in document order, named
    // name whose attribute attr has value (any such element for an empty attr), in the UTF-8 text utf8Document parsed as LoadXmlFile
    // parses (no DOCTYPE, nothing fetched). False when the text does not parse, holds no such
    // element or cannot be canonicalised.
    static bool CanonicalElement(const std::string& utf8Document, const std::string& name, const std::string& attr,
                                 const std::string& value, std::string& out);

private:
    struct DocumentDeleter {
        void operator()(_xmlDoc* document) const;
    };
    struct XPathContextDeleter {
        void operator()(_xmlXPathContext* context) const;
    };

    void Clear();

    std::unique_ptr<_xmlDoc, DocumentDeleter> m_pDocument;                 // null until a successful load
    std::unique_ptr<_xmlXPathContext, XPathContextDeleter> m_pXPathContext;  // over m_pDocument
};
