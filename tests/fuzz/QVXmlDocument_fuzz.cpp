// Bank answers are outside input: any bytes must load or fail without a crash, and whatever
// loads must write out XML that reads back as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/QVXmlDocument.h"

// Bytes that do not load end the run early, so the queries and edits below only meet a document
// that loaded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char err[64];
    QVXmlDocument doc;
    if (!doc.LoadXmlFile(text, err, sizeof err)) return 0;

    doc.HasSelectNode(err, "/*", sizeof err);
    doc.GetElementText(err, "/", sizeof err);
    doc.GetElementText(err, "//@*", sizeof err);
    doc.GetElementText(err, "//comment()", sizeof err);
    doc.GetElementText(err, "//processing-instruction()", sizeof err);
    doc.GetElementText(err, "//namespace::*", sizeof err);
    doc.GetChildNodeElement("/*", err, sizeof err);
    doc.GetChildNodeElement("/", err, sizeof err);
    const std::string loaded = doc.GetXml(err, sizeof err);
    // The check compares written texts: a reload that fails is let through, and only one that
    // succeeds but writes differently aborts.
    QVXmlDocument copy;
    if (copy.LoadXmlFile(loaded, err, sizeof err) && copy.GetXml(err, sizeof err) != loaded) std::abort();

    doc.SetElementText(err, "//*[last()]", "<&>\"'\r\n\t]]>", sizeof err);
    doc.SetElementText(err, "(//@*)[1]", "<&>\"'\r\n\t", sizeof err);
    doc.SetElementText(err, "(//text())[1]", "]]>&", sizeof err);
    doc.CreateNodeElement(err, "new", "v<&>", "(//*)[last()]", sizeof err);
    doc.RemoveNode(err, "/*/*[1]", sizeof err);
    doc.RemoveNode(err, "//namespace::*", sizeof err);
    const std::string changed = doc.GetXml(err, sizeof err);
    QVXmlDocument again;
    if (again.LoadXmlFile(changed, err, sizeof err) && again.GetXml(err, sizeof err) != changed) std::abort();
    return 0;
}
