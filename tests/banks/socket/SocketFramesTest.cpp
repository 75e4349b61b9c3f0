// One row per adapter: what the bank must get for a request and what the host gets back.
#include <string>

#include "SocketBankRows.h"

namespace {

using sockettest::FrameRow;
using sockettest::SocketBanksTest;

const std::string k123 = "<ap>" + std::string(114, 'x') + "</ap>";  // 123 bytes
// With file_flag 0 the answer names no file, so a row that uses it tests framing alone and needs
// nothing in DLPATH.
const std::string kNoFile = "<ap><head><file_flag>0</file_flag></head></ap>";  // 46 bytes
// A control block followed by a 43-byte message. Rows that expect the head 0000000043 thereby show
// that the block is cut before the bytes are counted.
const std::string kUpload =
    "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>pay.txt</FILENAME><FILECONT>工资</FILECONT></KPXDATA>"
    "<ap><head><tr_code>P1</tr_code></head></ap>";

// After name, adapter and version come the host's request, the frame the bank must get, the frame
// it sends back and the host's answer. The counted block in the XMB and BSR rows is 27 bytes, and
// with the 5 of the ap element the head says 32. BSR cuts the block only when it carries a file.
// BJS sends up to the closing ap tag, so the file_name and file_content parts behind it stay out
// of the frame.
const FrameRow kFrames[] = {
    {"XmbaZeroHead", "XMB", "A", "abc", "0000000003abc", "0000000004<a/>", "0000000004<a/>"},
    {"XmbaCountsTheControlBlock", "XMB", "A", "<KPXDATA><A>1</A></KPXDATA><ap/>",
     "0000000032<KPXDATA><A>1</A></KPXDATA><ap/>", "0000000005<ap/>", "0000000005<ap/>"},
    {"HanBlanksThenDigits", "HAN", "N", k123, "       123" + k123, "        46" + kNoFile, kNoFile},
    {"SjbDigitsThenBlanks", "SJB", "A", k123, "123       " + k123, "46        " + kNoFile, kNoFile},
    {"LzbWithoutFileUnchanged", "LZB", "A", "<KPXDATA><FILEFLAG>0</FILEFLAG></KPXDATA>" + kNoFile,
     "<KPXDATA><FILEFLAG>0</FILEFLAG></KPXDATA>" + kNoFile, "0000000046" + kNoFile, "0000000046" + kNoFile},
    {"LzbUploadCutsTheBlock", "LZB", "A", kUpload, "0000000043<ap><head><tr_code>P1</tr_code></head></ap>",
     "0000000046" + kNoFile, "0000000046" + kNoFile},
    {"JsbUploadUnchanged", "JSB", "A", kUpload, kUpload, "0000000046" + kNoFile, "0000000046" + kNoFile},
    {"DlbUnchanged", "DLB", "A", "0000000046" + kNoFile, "0000000046" + kNoFile, "0000000046" + kNoFile,
     "0000000046" + kNoFile},
    {"HsbUnchanged", "HSB", "A", "0000000046" + kNoFile, "0000000046" + kNoFile, "0000000046" + kNoFile,
     "0000000046" + kNoFile},
    {"BjsSendsThroughTheApEnd", "BJS", "A", "0000000009<ap></ap>file_name=a.txt\r\n\r\nfile_content=hi\r\n\r\n",
     "0000000009<ap></ap>", "0000000046" + kNoFile, "0000000046" + kNoFile},
    {"BsrHeadCountsTheBlockWithoutFile", "BSR", "A", "<KPXDATA><A>1</A></KPXDATA><ap/>",
     "0000000032<KPXDATA><A>1</A></KPXDATA><ap/>", "0000000046" + kNoFile, kNoFile},
    {"BsrUploadCutsTheBlock", "BSR", "A", kUpload, "0000000043<ap><head><tr_code>P1</tr_code></head></ap>",
     "0000000046" + kNoFile, kNoFile},
};

// The row runner comes from SocketRowsTest and the parameter from WithParamInterface; this class
// only joins the two.
class SocketFramesTest : public sockettest::SocketRowsTest<SocketBanksTest>,
                         public ::testing::WithParamInterface<FrameRow> {};

TEST_P(SocketFramesTest, BankGetsTheFrameAndHostTheAnswer) { RunFrameRow(GetParam()); }

// Row names end up in the test names, so a new row needs a unique one without blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(, SocketFramesTest, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
