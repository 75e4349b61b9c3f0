/*
 * Checks that secret values in log text turn into ****** while the text around them stays as it
 * was. Single kinds of secret come first: values after a key and "=", JSON members, registered
 * texts and listed XML elements. The last test then runs whole log lines through MaskLogText,
 * which takes a tag list, and MaskSecrets, which takes none. Several tests also feed masked text
 * back in, as it must mask to itself.
 */
#include "foundation/LogMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of a table; the name only labels a failure. A row whose expected text equals its input
// checks that masking leaves such text alone.
struct MaskCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(LogMaskTest, NamedKeysAndPasswordSuffixesAreSecretInAnyLetterCase) {
    for (const char* key : {"LGNPWD", "ICCPWD", "PASSWD", "SENPWD", "SFTPPW", "TRSPWD", "SFTPCP", "KEYPWD", "FTPPW",
                            "PWD", "PW", "lgnpwd", "Passwd", "sftpcp", "pwd", "userPassword", "USERPASSWORD"}) {
        EXPECT_TRUE(IsSecretInitKey(key)) << key;
    }
    // A listed name must be the whole key, so PWDKEY and SFTPCPX do not count. The password suffix
    // needs something in front of it: userPassword is secret, PASSWORD alone is not, though a JSON
    // member of that name is masked.
    for (const char* key : {"BNKTYP", "SERVIP", "PWDKEY", "PASSWORD", "SFTPCPX", "DWNURL", ""}) {
        EXPECT_FALSE(IsSecretInitKey(key)) << key;
    }
}

TEST(LogMaskTest, ValuesOfSecretKeysInRecordsAndQueries) {
    // Where a value ends depends on where its key stands. In a record it runs to " ;" or the line
    // end, so blanks and "&" belong to it: "a&b" becomes one mask. In a query it stops at "&", in
    // an element at "<", and in quotes at the closing quote, with the quotes kept. A value that is
    // empty or only blanks gets no mask, so the log still shows that nothing was set.
    const MaskCase cases[] = {
        {"RecordItem", "TRSCOD=QRY ;LGNPWD=s3 cret ;X=1", "TRSCOD=QRY ;LGNPWD=****** ;X=1"},
        {"RecordEndsAtLineEnd", "[Request]: TRSCOD=Q ;lgnpwd=abc\r\n<A>LGNPWD</A>",
         "[Request]: TRSCOD=Q ;lgnpwd=******\r\n<A>LGNPWD</A>"},
        {"BlanksAroundTheEqualSign", "LGNPWD = abc ;X=1", "LGNPWD = ****** ;X=1"},
        {"EmptyValueStays", "LGNPWD= ;PASSWD=   ;ICCPWD=\"\" SFTPPW=  ", "LGNPWD= ;PASSWD=   ;ICCPWD=\"\" SFTPPW=  "},
        {"AmpersandInARecordValue", "LGNPWD=a&b ;X=1", "LGNPWD=****** ;X=1"},
        {"EveryItem", "ICCPWD=a ;SFTPPW=b ;KEYPWD=c", "ICCPWD=****** ;SFTPPW=****** ;KEYPWD=******"},
        {"Query", "/bank?user=u&pwd=abc&x=1#f", "/bank?user=u&pwd=******&x=1#f"},
        {"QueryKeyFirst", "请求URL:/q?PASSWD=abc", "请求URL:/q?PASSWD=******"},
        {"UrlPassword", "请求URL:/fj/QRY.do?userPassword=a%26b&SIGDATA=1", "请求URL:/fj/QRY.do?userPassword=******&SIGDATA=1"},
        {"EscapedQuery", "<URLPARAM>?a=1&amp;TRSPWD=abc</URLPARAM>", "<URLPARAM>?a=1&amp;TRSPWD=******</URLPARAM>"},
        {"QuotedAttribute", "<LOGIN pwd=\"abc def\" user=\"u\"/>", "<LOGIN pwd=\"******\" user=\"u\"/>"},
        {"KeyInsideAnElement", "<MEMO>LGNPWD=abc</MEMO>", "<MEMO>LGNPWD=******</MEMO>"},
        {"Base64PaddingStays", "<SIGN>QUJDPW==</SIGN>", "<SIGN>QUJDPW==</SIGN>"},
        {"OtherKeysStay", "PWDKEY=abc ;BNKTYP=ICB ;a=b=c", "PWDKEY=abc ;BNKTYP=ICB ;a=b=c"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(c.expected, MaskSecretValues(c.text)) << c.name;
}

TEST(LogMaskTest, JsonMembersNamedBySecretKeysOrPassword) {
    // A string value ends at the first quote that is not escaped: in a\"b\\" that is the last one,
    // as the two backslashes before it form a pair. Without a closing quote the mask runs to the
    // line end. A bare number is masked without quotes, so the masked line is no longer valid
    // JSON. "password" as the value of memo is left alone, since only member names count.
    const MaskCase cases[] = {
        {"Password", "{\"user\":\"u\",\"password\":\"s3 cret\"}", "{\"user\":\"u\",\"password\":\"******\"}"},
        {"AnyLetterCase", "{\"PassWord\":\"s\"}", "{\"PassWord\":\"******\"}"},
        {"SecretKey", "{\"LGNPWD\" : \"s\", \"userPassword\":\"t\"}", "{\"LGNPWD\" : \"******\", \"userPassword\":\"******\"}"},
        {"EscapedQuote", "{\"pwd\":\"a\\\"b\\\\\",\"n\":1}", "{\"pwd\":\"******\",\"n\":1}"},
        {"BareValue", "{\"pwd\":123456,\"x\":true}", "{\"pwd\":******,\"x\":true}"},
        {"Nested", "{\"body\":{\"list\":[{\"password\":\"s\"}]}}", "{\"body\":{\"list\":[{\"password\":\"******\"}]}}"},
        {"UnclosedToTheLineEnd", "{\"password\":\"s\r\nnext", "{\"password\":\"******\r\nnext"},
        {"OtherNamesStay", "{\"passwordHint\":\"h\",\"memo\":\"password\",\"password\":\"\"}",
         "{\"passwordHint\":\"h\",\"memo\":\"password\",\"password\":\"\"}"},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(c.expected, MaskJsonMembers(c.text)) << c.name;
        EXPECT_EQ(c.expected, MaskSecrets(c.text)) << c.name;
        // With no tags given, the whole step must agree with the JSON step alone, so its other
        // masks may not touch these rows.
        EXPECT_EQ(c.expected, MaskLogText(c.text, "", "", "SZR", "A")) << c.name;
        // Masking the result again must change nothing, including the bare ****** and the value
        // that was never closed.
        EXPECT_EQ(c.expected, MaskSecrets(c.expected)) << c.name;
    }
}

TEST(LogMaskTest, TextsABankHandedOutAreMaskedWhereverTheyStand) {
    // Registered texts are held outside the test and nothing here takes them back, so they should
    // be strings that no other test's rows contain.
    AddLogSecret("Sess10nIdQz");
    AddLogSecret("Tok3nQz1234567");
    // Too short or holding "*": they would mask ordinary text or their own mask.
    AddLogSecret("-1");
    AddLogSecret("ab*cdefg");
    // No key or tag marks the secret in these rows: the text itself is replaced, even bare in a
    // prefix. The last row holds both refused texts, which stay.
    const MaskCase cases[] = {
        {"InAUrl", "URL：api?dse_sessionId=Sess10nIdQz&op=q", "URL：api?dse_sessionId=******&op=q"},
        {"InAPrefix", "Sess10nIdQz|QRY|#<?xml?>", "******|QRY|#<?xml?>"},
        {"InAnElement", "<Token>Tok3nQz1234567</Token><x>Tok3nQz1234567</x>", "<Token>******</Token><x>******</x>"},
        {"ShortOnesStay", "x=-1 ab*cdefg", "x=-1 ab*cdefg"},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(c.expected, MaskLogText(c.text, "", "", "HFB", "A")) << c.name;
        EXPECT_EQ(c.expected, MaskSecrets(c.text)) << c.name;
        EXPECT_EQ(c.expected, MaskSecrets(c.expected)) << c.name;
    }
}

TEST(LogMaskTest, TaggedElementsWithAttributesBlanksAndAnyLetterCase) {
    // Blanks around a name are dropped and empty items skipped, so this list means PASSWD and
    // LGNPWD.
    const std::string tags = "PASSWD| LGNPWD ||";
    // A start tag ends at its first ">", even one inside an attribute, so the rest of that
    // attribute is masked with the content. Line breaks inside the element go too. Names must
    // match whole in the start and the end tag, and an element without its end tag stays.
    // <PASSWD/> has no content and must not reach for the end tag of a later element, while a "/"
    // that ends an attribute does not make the element empty.
    const MaskCase cases[] = {
        {"Plain", "<PASSWD>abc</PASSWD>", "<PASSWD>******</PASSWD>"},
        {"Attribute", "<PASSWD type=\"1\">abc</PASSWD>", "<PASSWD type=\"1\">******</PASSWD>"},
        {"Blanks", "<PASSWD >abc</PASSWD >", "<PASSWD >******</PASSWD >"},
        {"LowerCase", "<passwd>abc</passwd><LgnPwd>d</LGNPWD>", "<passwd>******</passwd><LgnPwd>******</LGNPWD>"},
        {"SeveralLines", "<PASSWD>\r\nabc\r\n</PASSWD>\r\n<X/>", "<PASSWD>******</PASSWD>\r\n<X/>"},
        {"EveryElement", "<PASSWD>1</PASSWD>x<PASSWD a='2'>2</PASSWD>",
         "<PASSWD>******</PASSWD>x<PASSWD a='2'>******</PASSWD>"},
        {"GreaterThanInAttribute", "<PASSWD a=\">\">abc</PASSWD>", "<PASSWD a=\">******</PASSWD>"},
        {"LongerNameStays", "<PASSWDX>abc</PASSWDX>", "<PASSWDX>abc</PASSWDX>"},
        {"EmptyElementTagStays", "<PASSWD/><A>1</A><PASSWD>b</PASSWD>",
         "<PASSWD/><A>1</A><PASSWD>******</PASSWD>"},
        {"SlashBeforeTheFirstGreaterThan", "<PASSWD a=http://>x\">abc</PASSWD>", "<PASSWD a=http://>******</PASSWD>"},
        {"UnclosedTagHoldingAnother", "<LGNPWD/?<PASSWD>abc</PASSWD>", "<LGNPWD/?<PASSWD>******</PASSWD>"},
        {"UnclosedStays", "<PASSWD>abc", "<PASSWD>abc"},
        {"EndTagOfALongerNameIsNoEnd", "<PASSWD>abc</PASSWDX>", "<PASSWD>abc</PASSWDX>"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(c.expected, MaskTaggedElements(c.text, tags)) << c.name;
    // This step goes by the list alone: without tags even PASSWD stays, although it is a secret
    // key.
    EXPECT_EQ("<PASSWD>abc</PASSWD>", MaskTaggedElements("<PASSWD>abc</PASSWD>", ""));
}

// The whole step as WriteLog runs it, with the sample configuration's tags.
TEST(LogMaskTest, WholeStepOnTheLinesOfARequest) {
    const std::string tags = "PASSWD|LGNPWD|ICCPWD";
    // The user part of a URL, from "://" to "@", becomes *** rather than ******. It must lie on
    // one line: in the last row the "@" follows a line break, so nothing is masked. The request
    // row needs three masks at once: a record key, an escaped query and a listed tag with an
    // attribute.
    const MaskCase cases[] = {
        {"InitLine", "[Init]: BNKTYP=SMP ;DWNURL=http://dl:s1@h/f ;LGNPWD=****** ;PROXIP=http://px:s2@p:8080",
         "[Init]: BNKTYP=SMP ;DWNURL=http://***@h/f ;LGNPWD=****** ;PROXIP=http://***@p:8080"},
        {"RequestLine", "[Request]: TRSCOD=Q ;LGNPWD=s3\r\n<R>\r\n<KPXDATA>\r\n<URLPARAM>?u=1&amp;pwd=s4</URLPARAM>\r\n"
                        "<passwd type=\"1\">s5</passwd>\r\n</KPXDATA>\r\n</R>",
         "[Request]: TRSCOD=Q ;LGNPWD=******\r\n<R>\r\n<KPXDATA>\r\n<URLPARAM>?u=1&amp;pwd=******</URLPARAM>\r\n"
         "<passwd type=\"1\">******</passwd>\r\n</KPXDATA>\r\n</R>"},
        {"RequestUrlLine", "请求URL:http://u:s6@h/bank?u=1&pwd=s7", "请求URL:http://***@h/bank?u=1&pwd=******"},
        {"UrlAcrossLinesStays", "http://h\r\nuser@x", "http://h\r\nuser@x"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(c.expected, MaskLogText(c.text, tags, "", "SMP", "N")) << c.name;
    // Tag masks keep off the init line, whose values the record masks by key.
    EXPECT_EQ("[Init]: <PASSWD>x</PASSWD>", MaskLogText("[Init]: <PASSWD>x</PASSWD>", tags, "", "SMP", "N"));
    // Without a tag list the URL and key masks still work, both on the same line.
    EXPECT_EQ("norvabank: http://***@h ;PASSWD=******", MaskSecrets("norvabank: http://u:p@h ;PASSWD=p"));
    // A value masked up to its "&" leaves a user part the URL step then masks: a masked line
    // masks to itself.
    const std::string once = MaskSecrets("=t://&aPW=u:p//&aP@");
    EXPECT_EQ("=t://***@", once);
    EXPECT_EQ(once, MaskSecrets(once));
}

}  // namespace
