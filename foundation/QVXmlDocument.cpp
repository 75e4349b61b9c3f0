#include "foundation/QVXmlDocument.h"

#include "foundation/ErrorText.h"

#include <libxml/SAX2.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "foundation/TException.h"
#include "platform/CodePage.h"

namespace {

constexpr const char* kLoadError = "操作XML:LoadXmlFile错误，原因：";
constexpr const char* kHasSelectNodeError = "操作XML:HasSelectNode错误";
constexpr const char* kGetElementTextError = "操作XML:GetElementText错误,原因：";
constexpr const char* kPutTextError = "操作XML:put_text错误,原因：";
constexpr const char* kSetElementTextError = "操作XML:SetElementText错误,原因：";
constexpr const char* kCreateNodeElementError = "操作XML:CreateNodeElement错误,原因：";
constexpr const char* kGetXmlError = "操作XML:GetXml错误,原因：";
constexpr const char* kRemoveNodeError = "操作XML:RemoveNode错误,原因：";
constexpr const char* kGetChildNodeElementError = "操作XML:GetChildNodeElement错误,原因：";

constexpr const char* kDoctypeRefused = "报文含有DOCTYPE声明,不接受DTD和实体定义";
constexpr const char* kTooDeep = "XML元素嵌套层数超过限制";
constexpr const char* kTooLong = "XML报文过长";
constexpr const char* kOutOfMemory = "内存不足";
constexpr const char* kUnknownError = "未知错误";

// No entity can be declared (a DOCTYPE is refused), so nothing expands; the huge option only
// lifts libxml2's fixed caps on text sizes, which a Base64 file inside an answer can exceed.
// Depth stays bounded by our own check below.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
constexpr int kMaxDepth = 256;

void InitParserOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Runs body; a TException (the document refused the operation) is reported with domPrefix,
// anything else from the runtime with runtimePrefix. Returns whether body finished.
template <typename Body>
bool GuardedDom(char* errBuf, int errLen, const char* domPrefix, const char* runtimePrefix, Body&& body) noexcept {
    ThrownTexts texts = ThrownTexts::Split(domPrefix, runtimePrefix);
    texts.unknownPrefix = runtimePrefix;
    texts.unknownReason = kUnknownError;
    texts.outOfMemory = kOutOfMemory;
    return ::Guarded(errBuf, errLen, texts, false, [&] {
        body();
        return true;
    });
}

template <typename Body>
bool GuardedDom(char* errBuf, int errLen, const char* prefix, Body&& body) noexcept {
    return GuardedDom(errBuf, errLen, prefix, prefix, std::forward<Body>(body));
}

std::string ToUtf8(const std::string& ansi) {
    return platform::ConvertCodePage(ansi.data(), ansi.size(), platform::kCodePageAnsi, platform::kCodePageUtf8);
}

std::string ToAnsi(const std::string& utf8) {
    return platform::ConvertCodePage(utf8.data(), utf8.size(), platform::kCodePageUtf8, platform::kCodePageAnsi);
}

const xmlChar* ToXmlChar(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

void Append(std::string& out, const xmlChar* text) {
    if (text != nullptr) out.append(reinterpret_cast<const char*>(text));
}

// --- Parsing ---

struct LoadState {
    bool sawDoctype = false;
    bool tooDeep = false;
};

LoadState& StateOf(void* ctx) {
    return *static_cast<LoadState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Called as soon as "<!DOCTYPE name ..." is read, before any internal subset: nothing of a
// DTD is ever looked at, so no entity can be declared, expanded or fetched.
void StopAtDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    StateOf(ctx).sawDoctype = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

void StartElementBounded(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                         int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                         const xmlChar** attributes) {
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (ctxt->nameNr >= kMaxDepth) {
        StateOf(ctx).tooDeep = true;
        xmlStopParser(ctxt);
        return;
    }
    xmlSAX2StartElementNs(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                          attributes);
}

void DropError(void*, xmlErrorPtr) {}

struct ParserContextFree {
    void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Parses UTF-8 text with this call's own options and handlers; no process-wide libxml2
// setting is changed, and the defaults that matter here are overridden for this parse. Throws TException for a refused document; returns null for
// text that is not well-formed.
xmlDocPtr ParseUntrusted(const std::string& utf8) {
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) throw TException(kTooLong);
    std::unique_ptr<xmlParserCtxt, ParserContextFree> ctxt(xmlNewParserCtxt());
    if (!ctxt || ctxt->sax == nullptr) throw TException(kOutOfMemory);
    LoadState state;
    ctxt->_private = &state;
    ctxt->sax->internalSubset = StopAtDoctype;
    ctxt->sax->externalSubset = nullptr;
    ctxt->sax->startElementNs = StartElementBounded;
    ctxt->sax->serror = DropError;
    // Blanks are text like any other, whatever another user set as libxml2's default.
    ctxt->sax->ignorableWhitespace = xmlSAX2Characters;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                      kParseOptions);
    if (state.sawDoctype || state.tooDeep) {
        xmlFreeDoc(doc);
        throw TException(state.sawDoctype ? kDoctypeRefused : kTooDeep);
    }
    // An undeclared prefix is only a namespace error to libxml2, but no well-formed document.
    if (doc != nullptr && (!ctxt->nsWellFormed || xmlDocGetRootElement(doc) == nullptr)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    return doc;
}

// --- Reading ---

bool IsTextLike(xmlNodePtr node) { return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE; }

// Pre-order walk below top (top itself excluded), without recursion so that depth costs no
// stack. Only elements are entered: an entity reference's children belong to its declaration.
template <typename Visit>
void ForEachDescendant(xmlNodePtr top, Visit&& visit) {
    xmlNodePtr node = top->children;
    while (node != nullptr) {
        visit(node);
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != top && node->next == nullptr) node = node->parent;
        if (node == top) break;
        node = node->next;
    }
}

// The text a DOM reader sees: descendant text and CDATA for elements, the document and
// attributes; the own content of every other kind of node.
std::string NodeText(xmlNodePtr node) {
    std::string text;
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            ForEachDescendant(node, [&text](xmlNodePtr n) {
                if (IsTextLike(n)) Append(text, n->content);
            });
            break;
        case XML_NAMESPACE_DECL:
            Append(text, reinterpret_cast<xmlNsPtr>(node)->href);
            break;
        default:
            Append(text, node->content);
            break;
    }
    return text;
}

// --- Writing ---

// Of an element or an attribute.
std::string QualifiedName(xmlNodePtr node) {
    std::string name;
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        Append(name, node->ns->prefix);
        name += ':';
    }
    Append(name, node->name);
    return name;
}

// The name a DOM reader gives a child node.
std::string DomName(xmlNodePtr node) {
    switch (node->type) {
        case XML_ELEMENT_NODE: return QualifiedName(node);
        case XML_COMMENT_NODE: return "#comment";
        case XML_CDATA_SECTION_NODE: return "#cdata-section";
        default: {
            std::string name;
            Append(name, node->name);  // a processing instruction's target
            return name;
        }
    }
}

void AppendEscaped(std::string& out, const xmlChar* text, bool inAttribute) {
    if (text == nullptr) return;
    for (const xmlChar* p = text; *p != 0; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#xD;"; break;
            case '"':
                if (inAttribute) out += "&quot;"; else out += '"';
                break;
            case '\n':
                if (inAttribute) out += "&#xA;"; else out += '\n';
                break;
            case '\t':
                if (inAttribute) out += "&#x9;"; else out += '\t';
                break;
            default: out += static_cast<char>(*p); break;
        }
    }
}

void AppendAttributeValue(std::string& out, const xmlChar* value) {
    out += "=\"";
    AppendEscaped(out, value, true);
    out += '"';
}

void AppendStartTag(std::string& out, xmlNodePtr element) {
    out += '<';
    out += QualifiedName(element);
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
        out += " xmlns";
        if (ns->prefix != nullptr) {
            out += ':';
            Append(out, ns->prefix);
        }
        AppendAttributeValue(out, ns->href);
    }
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        out += ' ';
        out += QualifiedName(reinterpret_cast<xmlNodePtr>(attr));
        AppendAttributeValue(out, ToXmlChar(NodeText(reinterpret_cast<xmlNodePtr>(attr))));
    }
    out += element->children == nullptr ? "/>" : ">";
}

void AppendCdata(std::string& out, const xmlChar* content) {
    // "]]>" cannot stand inside one section; it is split over two.
    std::string text;
    Append(text, content);
    out += "<![CDATA[";
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("]]>", start)) != std::string::npos; start = end + 2) {
        out.append(text, start, end + 2 - start);
        out += "]]><![CDATA[";
    }
    out.append(text, start, std::string::npos);
    out += "]]>";
}

void AppendLeaf(std::string& out, xmlNodePtr node) {
    switch (node->type) {
        case XML_TEXT_NODE:
            AppendEscaped(out, node->content, false);
            break;
        case XML_CDATA_SECTION_NODE:
            AppendCdata(out, node->content);
            break;
        case XML_COMMENT_NODE:
            out += "<!--";
            Append(out, node->content);
            out += "-->";
            break;
        case XML_PI_NODE:
            out += "<?";
            Append(out, node->name);
            if (node->content != nullptr && *node->content != 0) {
                out += ' ';
                Append(out, node->content);
            }
            out += "?>";
            break;
        case XML_ENTITY_REF_NODE:
            out += '&';
            Append(out, node->name);
            out += ';';
            break;
        default:
            break;
    }
}

// The element and everything below it as UTF-8 XML, exactly as the tree holds it: nothing
// added between nodes.
std::string Serialize(xmlNodePtr top) {
    std::string out;
    AppendStartTag(out, top);
    if (top->children == nullptr) return out;
    xmlNodePtr node = top->children;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            AppendStartTag(out, node);
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        } else {
            AppendLeaf(out, node);
        }
        // Leave every element whose last child is done, writing its end tag.
        while (node != top && node->next == nullptr) {
            node = node->parent;
            out += "</";
            out += QualifiedName(node);
            out += '>';
        }
        if (node == top) break;
        node = node->next;
    }
    return out;
}

// --- Changing ---

void RemoveChildren(xmlNodePtr node) {
    while (node->children != nullptr) {
        xmlNodePtr child = node->children;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
}

// Adds text (UTF-8) as a text node at the end of parent; the empty text adds nothing.
void AppendTextNode(xmlDocPtr doc, xmlNodePtr parent, const std::string& text) {
    // The tree keeps NUL-terminated texts, so a NUL ends the text.
    const std::size_t length = std::strlen(text.c_str());
    if (length == 0) return;
    xmlNodePtr node = xmlNewDocTextLen(doc, ToXmlChar(text), static_cast<int>(length));
    if (node == nullptr) throw TException(kOutOfMemory);
    if (xmlAddChild(parent, node) == nullptr) {
        xmlFreeNode(node);
        throw TException(kOutOfMemory);
    }
}

std::string LocalName(const std::string& qualifiedName) {
    const std::size_t colon = qualifiedName.find(':');
    return colon == std::string::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// Whether name (UTF-8) can name a new child of parent and still be written out as
// well-formed XML: a valid name, and a prefix only when it is declared there (ns gets it).
bool NameFitsAt(xmlDocPtr doc, xmlNodePtr parent, const std::string& name, xmlNsPtr& ns) {
    if (name.empty() || std::strlen(name.c_str()) != name.size()) return false;
    if (xmlValidateQName(ToXmlChar(name), 0) != 0) return false;
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) return true;
    if (parent->type != XML_ELEMENT_NODE) return false;
    ns = xmlSearchNs(doc, parent, ToXmlChar(name.substr(0, colon)));
    return ns != nullptr;
}

// --- Selecting ---

// Holds an XPath result; the node it gives stays valid while the holder lives.
class Selection {
public:
    explicit Selection(xmlXPathObjectPtr result) : m_pResult(result) {}
    ~Selection() { xmlXPathFreeObject(m_pResult); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // The first selected node in document order; null when the path selects no node.
    xmlNodePtr First() const {
        if (m_pResult == nullptr || m_pResult->type != XPATH_NODESET) return nullptr;
        xmlNodeSetPtr nodes = m_pResult->nodesetval;
        if (nodes == nullptr || nodes->nodeNr <= 0) return nullptr;
        if (nodes->nodeNr > 1) xmlXPathNodeSetSort(nodes);
        return nodes->nodeTab[0];
    }

private:
    xmlXPathObjectPtr m_pResult;
};

}  // namespace

void QVXmlDocument::DocumentDeleter::operator()(_xmlDoc* document) const { xmlFreeDoc(document); }

void QVXmlDocument::XPathContextDeleter::operator()(_xmlXPathContext* context) const {
    xmlXPathFreeContext(context);
}

QVXmlDocument::QVXmlDocument() { InitParserOnce(); }

QVXmlDocument::~QVXmlDocument() = default;

void QVXmlDocument::Clear() {
    m_pXPathContext.reset();
    m_pDocument.reset();
}

namespace {

// The first node the path selects in the loaded document; null when nothing is loaded, the
// path is not valid XPath or it selects no node. The holder keeps the node valid.
xmlNodePtr SelectFirst(xmlDocPtr doc, xmlXPathContextPtr context, const std::string& ansiPath,
                       std::unique_ptr<Selection>& holder) {
    if (doc == nullptr || context == nullptr) return nullptr;
    const std::string path = ToUtf8(ansiPath);
    // Relative paths start at the document node.
    context->node = reinterpret_cast<xmlNodePtr>(doc);
    holder = std::make_unique<Selection>(xmlXPathEvalExpression(ToXmlChar(path), context));
    return holder->First();
}

// Sets the text of node, a UTF-8 value; a kind that holds no text throws.
void PutNodeText(xmlDocPtr doc, xmlNodePtr node, const std::string& utf8) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            RemoveChildren(node);
            AppendTextNode(doc, node, utf8);
            break;
        case XML_ATTRIBUTE_NODE:
            // Through the owner element, so that the new value is one plain text node.
            if (xmlSetNsProp(node->parent, node->ns, node->name, ToXmlChar(utf8)) == nullptr) {
                throw TException(kOutOfMemory);
            }
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            // For these kinds the content is taken literally, "&" included.
            xmlNodeSetContent(node, ToXmlChar(utf8));
            break;
        default:
            throw TException("该类型的节点不能设置文本");
    }
}

// Adds an element name holding text as the last child of parent (the document or an element).
void AddChildElement(xmlDocPtr doc, xmlNodePtr parent, const std::string& name, const std::string& text) {
    if (parent->type == XML_DOCUMENT_NODE) {
        if (xmlDocGetRootElement(doc) != nullptr) throw TException("文档已有根元素,不能再添加元素");
    } else if (parent->type != XML_ELEMENT_NODE) {
        throw TException("父节点不是元素,不能添加子元素");
    }
    const std::string utf8Name = ToUtf8(name);
    xmlNsPtr ns = nullptr;
    if (!NameFitsAt(doc, parent, utf8Name, ns)) throw TException("元素名无效：" + name);
    std::unique_ptr<xmlNode, decltype(&xmlFreeNode)> element(
        xmlNewDocNode(doc, ns, ToXmlChar(LocalName(utf8Name)), nullptr), &xmlFreeNode);
    if (!element) throw TException(kOutOfMemory);
    AppendTextNode(doc, element.get(), ToUtf8(text));
    if (xmlAddChild(parent, element.get()) == nullptr) throw TException(kOutOfMemory);
    element.release();
}

}  // namespace

bool QVXmlDocument::LoadXmlFile(const std::string& xmlText, char* errBuf, int errLen) {
    bool loaded = false;
    GuardedDom(errBuf, errLen, kLoadError, [&] {
        Clear();
        std::unique_ptr<_xmlDoc, DocumentDeleter> doc(ParseUntrusted(ToUtf8(xmlText)));
        if (!doc) return;
        std::unique_ptr<_xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(doc.get()));
        if (!context) throw TException(kOutOfMemory);
        // XPath errors of a bad path are a silent "no node", never a line on stderr.
        context->error = DropError;
        m_pDocument = std::move(doc);
        m_pXPathContext = std::move(context);
        loaded = true;
    });
    return loaded;
}

bool QVXmlDocument::HasSelectNode(char* errBuf, const std::string& xpath, int errLen) {
    bool found = false;
    GuardedDom(errBuf, errLen, kHasSelectNodeError, [&] {
        std::unique_ptr<Selection> holder;
        found = SelectFirst(m_pDocument.get(), m_pXPathContext.get(), xpath, holder) != nullptr;
    });
    return found;
}

std::string QVXmlDocument::GetElementText(char* errBuf, const std::string& xpath, int errLen) {
    std::string text;
    GuardedDom(errBuf, errLen, kGetElementTextError, [&] {
        std::unique_ptr<Selection> holder;
        xmlNodePtr node = SelectFirst(m_pDocument.get(), m_pXPathContext.get(), xpath, holder);
        if (node != nullptr) text = ToAnsi(NodeText(node));
    });
    return text;
}

bool QVXmlDocument::SetElementText(char* errBuf, const std::string& xpath, const std::string& text, int errLen) {
    bool set = false;
    GuardedDom(errBuf, errLen, kPutTextError, kSetElementTextError, [&] {
        std::unique_ptr<Selection> holder;
        xmlNodePtr node = SelectFirst(m_pDocument.get(), m_pXPathContext.get(), xpath, holder);
        if (node == nullptr) return;
        PutNodeText(m_pDocument.get(), node, ToUtf8(text));
        set = true;
    });
    return set;
}

bool QVXmlDocument::CreateNodeElement(char* errBuf, const std::string& name, const std::string& text,
                                      const std::string& parentPath, int errLen) {
    bool created = false;
    GuardedDom(errBuf, errLen, kCreateNodeElementError, [&] {
        std::unique_ptr<Selection> holder;
        xmlNodePtr parent = SelectFirst(m_pDocument.get(), m_pXPathContext.get(), parentPath, holder);
        if (parent == nullptr) return;
        AddChildElement(m_pDocument.get(), parent, name, text);
        created = true;
    });
    return created;
}

bool QVXmlDocument::RemoveNode(char* errBuf, const std::string& xpath, int errLen) {
    bool removed = false;
    GuardedDom(errBuf, errLen, kRemoveNodeError, [&] {
        std::unique_ptr<Selection> holder;
        xmlNodePtr node = SelectFirst(m_pDocument.get(), m_pXPathContext.get(), xpath, holder);
        // The document has no parent to leave, and an attribute is not a child of its element.
        // The type comes first: a namespace node is a smaller struct without a parent field.
        if (node == nullptr || node->type == XML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE ||
            node->type == XML_NAMESPACE_DECL || node->parent == nullptr) {
            return;
        }
        xmlUnlinkNode(node);
        xmlFreeNode(node);
        removed = true;
    });
    return removed;
}

std::string QVXmlDocument::GetXml(char* errBuf, int errLen) {
    std::string xml;
    GuardedDom(errBuf, errLen, kGetXmlError, [&] {
        if (!m_pDocument) return;
        xmlNodePtr root = xmlDocGetRootElement(m_pDocument.get());
        if (root != nullptr) xml = ToAnsi(Serialize(root));
    });
    return xml;
}

QVProperty QVXmlDocument::GetChildNodeElement(const std::string& xpath, char* errBuf, int errLen) {
    QVProperty children;  // on a failure, what was collected before it
    GuardedDom(errBuf, errLen, kGetChildNodeElementError, [&] {
        std::unique_ptr<Selection> holder;
        xmlNodePtr node = SelectFirst(m_pDocument.get(), m_pXPathContext.get(), xpath, holder);
        // Only these kinds have child nodes; an attribute's children are its text.
        if (node == nullptr || (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE)) return;
        for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
            if (child->type == XML_TEXT_NODE) continue;
            const std::string text = NodeText(child);
            if (!text.empty()) children.Set(ToAnsi(DomName(child)), ToAnsi(text));
        }
    });
    return children;
}

namespace {

// Visible: the element itself and everything below it, with its attributes and the namespaces
// in scope on it (libxml2 hands namespace nodes as xmlNs, whose type field sits where a node's does).
int InsideElement(void* target, xmlNodePtr node, xmlNodePtr parent) {
    xmlNodePtr at = node;
    if (node == nullptr || node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE) at = parent;
    for (; at != nullptr; at = at->parent) {
        if (at == static_cast<xmlNodePtr>(target)) return 1;
    }
    return 0;
}

xmlNodePtr FindElement(xmlNodePtr top, const std::string& name, const std::string& attr, const std::string& value) {
    xmlNodePtr node = top;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name)) {
            if (attr.empty()) return node;
            xmlChar* got = xmlGetProp(node, reinterpret_cast<const xmlChar*>(attr.c_str()));
            const bool match = got != nullptr && value == reinterpret_cast<const char*>(got);
            xmlFree(got);
            if (match) return node;
        }
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == top || (node != nullptr && node->type == XML_DOCUMENT_NODE)) return nullptr;
        }
        if (node != nullptr) node = node->next;
    }
    return nullptr;
}

}  // namespace

bool QVXmlDocument::CanonicalElement(const std::string& utf8Document, const std::string& name, const std::string& attr,
                                     const std::string& value, std::string& out) {
    InitParserOnce();
    try {
        std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(ParseUntrusted(utf8Document), &xmlFreeDoc);
        if (!doc) return false;
        xmlNodePtr root = xmlDocGetRootElement(doc.get());
        xmlNodePtr element = root ? FindElement(root, name, attr, value) : nullptr;
        if (element == nullptr) return false;
        xmlBufferPtr buffer = xmlBufferCreate();
        if (buffer == nullptr) return false;
        xmlOutputBufferPtr output = xmlOutputBufferCreateBuffer(buffer, nullptr);
        if (output == nullptr) {
            xmlBufferFree(buffer);
            return false;
        }
        const int written = xmlC14NExecute(doc.get(), InsideElement, element, XML_C14N_1_0, nullptr, 0, output);
        const bool closed = xmlOutputBufferClose(output) >= 0;
        const bool ok = written >= 0 && closed;
        if (ok) out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
        xmlBufferFree(buffer);
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}
