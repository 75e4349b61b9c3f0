#pragma once
#include <string>

#include "foundation/QVIniPlus.h"

// The XML form of a QVIniPlus document, the body of back-end and file-exchange messages:
//   <?xml version="1.0" encoding="ISO-8859-1"?><elXmlIniPlus>
//   <Section SectionName="name"><elXmlProperty><Attribute key="k" value="v"/>...</elXmlProperty>
//   ...</Section>...</elXmlIniPlus>
// all on one line, sections and keys in key order. Texts are GBK bytes, passed without any
// conversion whatever the declaration says.

// The XML form, keys and values escaped. The empty text when a section name is empty or holds
// a byte that would need escaping (CR, LF, quotation mark, ampersand, apostrophe, "<" or ">"):
// names are written as they are, and such a name would not read back.
std::string IniPlusToXml(const QVIniPlus& document);

// Adds the sections and records of xml to document, which is not cleared: records join those
// of an existing section of the same name. A plain byte scan, not an XML parser: it never
// resolves entities or DTDs and ignores whatever lies outside the elements above. False at the
// first section whose name or whose attributes cannot be read (an empty or unterminated
// SectionName, an Attribute without a readable key or value); the sections before it stay.
// A text without sections gives true and changes nothing.
bool XmlToIniPlus(const std::string& xml, QVIniPlus& document);

// LF, CR, quotation mark, ampersand, apostrophe, "<" and ">" as entities, in one pass.
void XmlValueEscape(std::string& text);
// The seven entities of XmlValueEscape back, in one pass; "&#xD;" and "&#xA;" only in upper
// case. Any other "&" sequence stays.
void XmlValueUnescape(std::string& text);
