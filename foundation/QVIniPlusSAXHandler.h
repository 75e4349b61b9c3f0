#pragma once
#include <string>
#include <vector>

#include "foundation/QVProperty.h"
#include "foundation/SAXContentHandlerImpl.h"

class QVIniPlus;

// A second reader of the XML form of IniXml.h, through an XML parser instead of the byte scan
// that XmlToIniPlus does. It goes by element depth alone, whatever the names are: the root
// (0), a section (1, its only attribute holds the name), a record (2) and an entry (3, two
// attributes: the one whose local name is "key" first, else the second, holds the key, the
// other the value). It refuses a section element with another number of attributes ("Section
// name error"), an entry element with another number ("attribute error") and anything deeper
// ("XML schema error"). The document is emptied first. A record is stored by its position in
// the section only when it has an entry, so records without one are dropped and a section
// name met again overwrites the earlier records position by position; a section without any
// entry is stored empty.
class QVIniPlusSAXHandler : public SAXContentHandlerImpl {
public:
    // document is not owned; null makes every document fail at its start.
    explicit QVIniPlusSAXHandler(QVIniPlus* document) : m_document(document) {}

    bool startDocument() override;
    bool startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                      const std::vector<SAXAttribute>& attributes) override;
    bool endElement(const std::string& uri, const std::string& localName, const std::string& qName) override;

private:
    QVIniPlus* m_document;
    std::string m_sectionName;
    QVProperty m_record;
    int m_recordIndex = -1;
    int m_depth = 0;
    bool m_sectionHasAttribute = false;
    bool m_recordHasEntry = false;
};

// Reads xml with QVIniPlusSAXHandler into document. False with the reason in errBuf (cut to
// errLen): the handler's text, or the parser's for a text that is not well-formed or is refused
// (a DOCTYPE); document then holds what was read up to the failure.
bool SaxXmlToIniPlus(const std::string& xml, QVIniPlus& document, char* errBuf, int errLen);
