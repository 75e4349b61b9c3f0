#pragma once
#include <memory>
#include <string>

#include "foundation/QVIniAncestor.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"

// Entry points of the host service library, by number. A text comes back as a buffer the
// library allocated (out) with its byte length (outLen) and goes back through entry 9.
extern "C" {
using ScTextById = int (*)(int id, char** out, int* outLen);                                     // 1, 2
using ScGetText = int (*)(int kind, char** out, const char* key, int* outLen);                   // 3
using ScSetText = int (*)(int kind, const char* key, const char* value, int valueLen);           // 4
using ScSetTexts = int (*)(int kind, const char* a, const char* b, const char* c, int bLen);      // 5
using ScCall6 = int (*)(int a, int* value, const char* text);                                     // 6
using ScCall7 = int (*)(int a, int b, const char* text);                                          // 7
using ScCall8 = int (*)(int a, int b, int c, const char* text);                                   // 8
using ScFreeText = void (*)(char* text);                                                          // 9
using ScSendValue = int (*)(int kind, int id, const char* text);                                  // 10
using ScGetModule = void* (*)(int kind, const char* name);                                        // 11
using ScCall12 = int (*)(int kind, const char* text, int a);                                      // 12
using ScNoArgs = void (*)();                                                                      // 13, 14, 22
using ScCheckScript = int (*)(const char* name, int nameLen);                                     // 15
using ScSaveIni = int (*)(int kind, const char* name, const char* text);                          // 16
using ScQuery4 = int (*)(int kind, const char* a, const char* b, const char* c, const char* d, char** out,
                         int* outLen);                                                            // 17
using ScQuery2 = int (*)(int kind, const char* a, const char* b, char** out, int* outLen);         // 18
using ScLoadIni = int (*)(int kind, const char* name, char** out, int* outLen);                   // 19
using ScQuery5 = int (*)(int kind, const char* a, const char* b, const char* c, const char* d, const char* e,
                         char** out, int* outLen);                                                // 20, 21
}

// Binding of the host service library (configuration values named "Section.Key", module
// handles of the host's other libraries, scripts). One process-wide instance; every wrapper is
// static and goes to the host on each call, nothing is cached. Wrappers may run on any thread
// at once (the host library must accept that); an instance replaced or destroyed while calls
// run stays alive until they return. Without an instance, texts read empty, module handles
// null and int results -1.
class QVScClient {
public:
    // Binds the 22 entry points of the module handle scDll; throws TException "BLSCM01 ..."
    // when the handle is null or one of them is missing.
    explicit QVScClient(void* scDll);
    QVScClient(const QVScClient&) = delete;
    QVScClient& operator=(const QVScClient&) = delete;
    ~QVScClient() = default;

    // Drops any instance, binds a new one and calls the host's start function. On a binding
    // failure the TException passes through and no instance is left.
    static bool CreateInstance(void* scDll);
    // Calls the host's stop function first when callStop and an instance exists; drops it.
    static void DestroyInstance(bool callStop);

    // Configuration values; kinds 6 (read) and 5 (write) address the same keys.
    static std::string GetConfig(const std::string& key);
    static int SetConfig(const std::string& key, const std::string& value);
    // Hexadecimal after "0x"/"0X", else the leading decimal digits; 0 when unset.
    static int GetConfigInt(const std::string& key);
    // True only for exactly "Y".
    static bool GetConfigFlag(const std::string& key);
    static int SetConfigInt(const std::string& key, int value);
    static int SetConfigFlag(const std::string& key, bool value);
    // Null when the host keeps no module of that name ("Application.QVCom", "Application.QVCrypt").
    static void* GetModule(const std::string& name);
    // 1 when the host holds a script of that name; its text is GetConfig(name).
    static int CheckScript(const std::string& name);

    static std::string GetValue(const std::string& key);
    static int SetTexts(const std::string& a, const std::string& b, const std::string& c);
    static int SendValue(int id, const std::string& text);
    static std::string Call1(int id);
    static std::string Call2(int id);
    static int Call6(int a, const std::string& text);
    static int Call7(int a, const std::string& text, int b);
    static int Call8(int a, const std::string& text, int b, int c);
    static int Call12(const std::string& text, int a);
    static QVProperty QueryProperty(const std::string& a, const std::string& b, const std::string& c,
                                    const std::string& d);
    static void QueryRecords(const std::string& a, const std::string& b, QVPropertyVector& out);
    static std::string Query20(const std::string& a, const std::string& b, const std::string& c,
                               const std::string& d, const std::string& e);
    static std::string Query21(const std::string& a, const std::string& b, const std::string& c,
                               const std::string& d, const std::string& e);
    // An INI document (QVIni or QVIniPlus) read through the host by name: the host's text goes
    // to the document's Parse. SaveIni hands the document's text form to the host.
    template <class T>
    static void LoadIni(const std::string& name, QVIniAncestor<T>& doc) {
        doc.Parse(LoadIniText(name));
    }
    template <class T>
    static int SaveIni(const std::string& name, const QVIniAncestor<T>& doc) {
        return SaveIniText(name, doc.ToString());
    }
    static int Reserved();
    // Calls the export CallFunc(a, b) of the host module "Application." + moduleName: 0 when
    // called, -1 when the module or its export is missing.
    static int CallFunc(const std::string& moduleName, const std::string& a, const std::string& b);

    // The general forms under the fixed-kind wrappers.
    static std::string GetTextOfKind(int kind, const std::string& key);
    static int SetTextOfKind(int kind, const std::string& key, const std::string& value);
    static int SetTextsOfKind(int kind, const std::string& a, const std::string& b, const std::string& c);
    static int SendValueOfKind(int kind, int id, const std::string& text);

    static std::string LoadIniText(const std::string& name);
    static int SaveIniText(const std::string& name, const std::string& text);

private:
    static std::shared_ptr<QVScClient> Instance();
    // Copies exactly outLen bytes of a text the host returned, then hands the buffer back.
    std::string TakeText(char* out, int outLen) const;

    ScTextById m_call1 = nullptr;
    ScTextById m_call2 = nullptr;
    ScGetText m_getText = nullptr;
    ScSetText m_setText = nullptr;
    ScSetTexts m_setTexts = nullptr;
    ScCall6 m_call6 = nullptr;
    ScCall7 m_call7 = nullptr;
    ScCall8 m_call8 = nullptr;
    ScFreeText m_freeText = nullptr;
    ScSendValue m_sendValue = nullptr;
    ScGetModule m_getModule = nullptr;
    ScCall12 m_call12 = nullptr;
    ScNoArgs m_start = nullptr;
    ScNoArgs m_stop = nullptr;
    ScCheckScript m_checkScript = nullptr;
    ScSaveIni m_saveIni = nullptr;
    ScQuery4 m_queryProperty = nullptr;
    ScQuery2 m_queryRecords = nullptr;
    ScLoadIni m_loadIni = nullptr;
    ScQuery5 m_query20 = nullptr;
    ScQuery5 m_query21 = nullptr;
    ScNoArgs m_reserved22 = nullptr;  // bound and required, never called
};
