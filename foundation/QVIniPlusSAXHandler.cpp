/*
 * Builds a QVIniPlus from parser events, using a depth counter in place of element names.
 * startElement picks its action by the depth before it increments, and endElement decrements
 * first, so the same number means the same level in both. Entries collect in m_record, which goes
 * into the document when its record element closes.
 */
#include "foundation/QVIniPlusSAXHandler.h"

#include <string>
#include <vector>

#include "foundation/QVIniPlus.h"
#include "foundation/QVPropertyVector.h"
#include "foundation/TException.h"

bool QVIniPlusSAXHandler::startDocument() {
    if (!m_document) return false;
    m_document->clear();
    m_depth = 0;
    m_recordIndex = -1;
    m_sectionHasAttribute = false;
    m_recordHasEntry = false;
    return true;
}

bool QVIniPlusSAXHandler::startElement(const std::string&, const std::string&, const std::string&,
                                       const std::vector<SAXAttribute>& attributes) {
    if (!m_document) return true;
    switch (m_depth) {
        case 0:
            m_document->clear();
            break;
        case 1:
            if (attributes.size() != 1) throw TException("Section name error");
            m_sectionName = attributes[0].value;
            m_record.clear();
            m_recordIndex = -1;
            m_sectionHasAttribute = false;
            m_recordHasEntry = false;
            break;
        case 2:
            ++m_recordIndex;
            m_record.clear();
            m_recordHasEntry = false;
            break;
        case 3: {
            if (attributes.size() != 2) throw TException("attribute error");
            const bool keyFirst = attributes[0].localName == "key";
            const SAXAttribute& key = keyFirst ? attributes[0] : attributes[1];
            const SAXAttribute& value = keyFirst ? attributes[1] : attributes[0];
            m_record.Set(key.value, value.value);
            // Stays set until the next section opens, unlike m_recordHasEntry, which each record
            // resets.
            m_sectionHasAttribute = true;
            m_recordHasEntry = true;
            break;
        }
        default:
            throw TException("XML schema error");
    }
    ++m_depth;
    return true;
}

bool QVIniPlusSAXHandler::endElement(const std::string&, const std::string&, const std::string&) {
    if (!m_document) return false;
    --m_depth;
    switch (m_depth) {
        case 0:
        case 3:
            break;
        case 1:
            // For a section name met before, this replaces the records stored earlier with an
            // empty list.
            if (!m_sectionHasAttribute) m_document->SetSection(m_sectionName, QVPropertyVector());
            break;
        case 2:
            // SetRecord appends when the index is past the end. In a new section whose record 0
            // had no entry, record 1 is therefore stored at position 0.
            if (m_recordHasEntry) m_document->SetRecord(m_sectionName, m_record, static_cast<unsigned>(m_recordIndex));
            break;
        default:
            throw TException("XML schema error");
    }
    return true;
}

bool SaxXmlToIniPlus(const std::string& xml, QVIniPlus& document, char* errBuf, int errLen) {
    QVIniPlusSAXHandler handler(&document);
    return ParseXmlWithSAX(xml, handler, errBuf, errLen);
}
