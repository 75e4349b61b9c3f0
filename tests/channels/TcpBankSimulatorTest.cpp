// The loopback bank itself: a test that passes against it must mean the client sent exactly
// what the script expects.
#include "peers/TcpBankSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>

#include "platform/Socket.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// A plain client: sends, then reads until the bank ends the stream.
std::string Talk(unsigned short port, const std::string& request) {
    std::string error;
    platform::UniqueFd fd = platform::ConnectTcp("127.0.0.1", port, 5000, &error);
    // The reason comes back as the answer, so a comparison in the calling test prints it.
    if (!fd) return "connect failed: " + error;
    platform::SendAll(fd.Get(), request.data(), request.size(), 5000, &error);
    ::shutdown(fd.Get(), SHUT_WR);  // all said
    std::string answer;
    char buffer[4096];
    // A wait without data, the end of the stream and a read error all end the loop, and what has
    // arrived by then is returned.
    while (platform::WaitReadable(fd.Get(), 5000, &error) > 0) {
        const long got = platform::ReceiveSome(fd.Get(), buffer, sizeof buffer, &error);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer;
}

TEST(TcpBankSimulatorTest, FramesAnswersAndRecordsRequests) {
    // Reply puts the eight-digit head in front, while Expect compares the plain bytes, so the
    // client sends "ping" without a head.
    peers::TcpBankSimulator bank(peers::Framing::LengthHead(8, 0, 8));
    bank.Script({peers::Expect("ping"), bank.Reply("pong")});
    // The head claims 99 bytes although 4 follow, which lets a test play a bank that announces
    // more than it sends.
    bank.Script({peers::Expect("again"), bank.ReplyWithLength("pong", 99)});
    EXPECT_EQ("00000004pong", Talk(bank.Port(), "ping"));
    EXPECT_EQ("00000099pong", Talk(bank.Port(), "again"));
    EXPECT_EQ("", bank.Mismatch());
    EXPECT_EQ((std::vector<std::string>{"ping", "again"}), bank.Received());
}

TEST(TcpBankSimulatorTest, FramingsBuildTheirHeads) {
    // With the last argument true the length counts the head as well: 100 + 6 = 106.
    EXPECT_EQ("000106" + std::string(100, 'x'), peers::Framing::LengthHead(6, 0, 6, true).Frame(std::string(100, 'x')));
    EXPECT_EQ("body</TX>", peers::Framing::EndMarker("</TX>").Frame("body"));
    // Each part gets its own ten-byte head of length, flag and fill: 00002 1 0000 for "ab", where
    // the flag says more follows, and 00001 0 0000 for the last part "c".
    EXPECT_EQ("0000210000ab0000100000c",
              peers::Framing::HeadFlag(10, 0, 5, 5, 1, "1", "0").FrameChain({"ab", "c"}));
    EXPECT_EQ(111u + 3u, peers::Framing::FileMode().Frame("abc").size());
    // The length stands at offset 40 of the 111-byte head, nine wide, left-aligned and filled with
    // blanks.
    EXPECT_EQ("3        ", peers::Framing::FileMode().Frame("abc").substr(40, 9));
}

TEST(TcpBankSimulatorTest, ReportsWrongShortAndExtraBytes) {
    // Connections and steps count from 1, byte offsets from 0: "pinG" first differs at offset 3.
    // The short case relies on Talk closing its sending side, which tells the bank that no more
    // bytes will come.
    const struct { const char* name; std::string expect; std::string sent; std::string mismatch; } cases[] = {
        {"wrong", "ping", "pinG", "connection 1, step 1 (expect): bytes differ at offset 3"},
        {"short", "ping", "pi", "connection 1, step 1 (expect): expected 4 bytes"},
        {"extra", "ping", "pingEXTRA", "connection 1, after the script: 5 bytes after the script: \"EXTRA\""},
    };
    for (const auto& c : cases) {
        peers::TcpBankSimulator bank;
        bank.Script({peers::Expect(c.expect)});
        Talk(bank.Port(), c.sent);
        EXPECT_THAT(bank.Mismatch(), StartsWith(c.mismatch)) << c.name;
    }
}

TEST(TcpBankSimulatorTest, ReportsConnectionsNobodyMadeOrScripted) {
    {
        peers::TcpBankSimulator bank;
        // The scripted connection never comes, so a short wait keeps the test quick.
        bank.SetWaitMillis(200);
        bank.Script({peers::ExpectClose()});
        EXPECT_EQ("1 scripted connection(s) never came", bank.Mismatch());
    }
    peers::TcpBankSimulator bank;
    // This client does connect, but the bank has no script for it, the reverse of the case above.
    Talk(bank.Port(), "");
    EXPECT_THAT(bank.Mismatch(), HasSubstr("no script was given"));
}

TEST(TcpBankSimulatorTest, LengthFieldAlignsAndFillsApartFromTheHeadTemplate) {
    using peers::Framing;
    const std::string body(123, 'x');
    const Framing ten = Framing::LengthHead(10, 0, 10);
    // The length takes six bytes from offset 1, which leaves byte 0 to the head template.
    const Framing seven = Framing::LengthHead(7, 1, 6);
    const Framing flagged = Framing::HeadFlag(10, 0, 5, 5, 1, "1", "0");
    // The length field is written over the template with its own fill: "0######" becomes "0532   "
    // with no # left. Bytes outside the length and the flag keep the template, so "TTTTTTTTTT"
    // becomes "2    0TTTT". With zeros on the right, a length of 1 reads 1000000000. The With
    // calls return a changed framing, so ten, seven and flagged serve several rows.
    const struct { const char* name; Framing framing; std::string body; std::string head; } cases[] = {
        {"zeros right", ten, body, "0000000123"},
        {"blanks right", ten.WithLengthField(' ', Framing::Align::kRight), body, "       123"},
        {"blanks left", ten.WithLengthField(' ', Framing::Align::kLeft), body, "123       "},
        {"zeros left", ten.WithLengthField('0', Framing::Align::kLeft), "x", "1000000000"},
        {"flag byte before a left length", seven.WithLengthField(' ', Framing::Align::kLeft).WithHeadTemplate("1"),
         std::string(532, 'y'), "1532   "},
        {"template keeps its bytes", seven.WithLengthField(' ', Framing::Align::kLeft).WithHeadTemplate("0######"),
         std::string(532, 'y'), "0532   "},
        {"flag byte 0", seven.WithLengthField(' ', Framing::Align::kLeft).WithHeadTemplate("0"), "<a/>", "04     "},
        {"flag with blank fill", flagged.WithHeadTemplate("          "), std::string(532, 'z'), "005320    "},
        {"flag with zero fill", flagged, std::string(532, 'z'), "0053200000"},
        {"flag written into the template", flagged.WithLengthField(' ', Framing::Align::kLeft).WithHeadTemplate("TTTTTTTTTT"),
         "ab", "2    0TTTT"},
    };
    for (const auto& c : cases) {
        std::string framed = c.framing.Frame(c.body);
        EXPECT_EQ(c.head + c.body, framed) << c.name;
    }
    // The same head on the wire, as a client reads it.
    peers::TcpBankSimulator bank(ten.WithLengthField(' ', Framing::Align::kLeft));
    bank.Script({peers::Expect("q"), bank.Reply("abc")});
    // The digit 3 and nine blanks fill the ten-byte head, and the body follows directly.
    EXPECT_EQ("3         abc", Talk(bank.Port(), "q"));
    EXPECT_EQ("", bank.Mismatch());
}

}  // namespace
