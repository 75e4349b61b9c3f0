// Answers of CIB's file channel, HZB's signing server, ALP/U's platform and CZB/U's host
// documents. The first byte picks the step, the rest is the input; each step states what must
// hold for any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "banks/http/CAlpuBank.h"
#include "banks/http/CibFileChannel.h"
#include "banks/http/CCzbuBank.h"
#include "banks/http/CHzbBank.h"
#include "foundation/FileUtils.h"

namespace {

using Norvabank::cibfile::FrameFill;

std::size_t Announced(const std::string& bytes, std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
}

// A whole frame is exactly its head and announced length; a frame we build of a non-empty body
// reads back whole.
void FileChannelFrame(const std::string& bytes) {
    const FrameFill longFill = Norvabank::cibfile::LongFrameFill(bytes);
    if (longFill == FrameFill::kWhole && (bytes.size() < 56 || bytes.size() != 55 + Announced(bytes, 53))) std::abort();
    const FrameFill shortFill = Norvabank::cibfile::ShortFrameFill(bytes);
    if (shortFill == FrameFill::kWhole && (bytes.size() < 4 || bytes.size() != 3 + Announced(bytes, 1))) std::abort();
    const std::string body = bytes.substr(0, 65535);
    if (!body.empty()) {
        const std::string frame = Norvabank::cibfile::LongFrame(18, 3, body);
        if (Norvabank::cibfile::LongFrameFill(frame) != FrameFill::kWhole) std::abort();
        if (Norvabank::cibfile::LongFrameFill(frame + "x") != FrameFill::kOverrun) std::abort();
        if (Norvabank::cibfile::ShortFrameFill(Norvabank::cibfile::ShortFrame(21, body)) != FrameFill::kWhole) {
            std::abort();
        }
    }
}

// Both fields come from the answer; the status is trimmed.
void SignAnswer(const std::string& answer) {
    std::string first, status;
    if (!hzb::SplitSignAnswer(answer, first, status)) return;
    if (answer.find('#') == std::string::npos || first.empty() || answer.find(first) == std::string::npos) std::abort();
    if (status.size() >= answer.size()) std::abort();
    if (!status.empty() && (status.front() == ' ' || status.back() == ' ')) std::abort();
}

// A found archive name is one plain name ending ".zip"; the address comes from the reply.
void BillAnswer(const std::string& reply) {
    std::string address, name, error;
    if (!alpu::FindBillAddress(reply, address, name, error)) {
        if (error.empty()) std::abort();
        return;
    }
    if (!IsPlainFileName(name) || name.size() < 5 || name.compare(name.size() - 4, 4, ".zip") != 0) std::abort();
    if (address.size() >= reply.size() || reply.find(name) == std::string::npos) std::abort();
}

// A type passed on never changes the URL's shape; a failure always says why.
void JsonDocument(const std::string& document) {
    std::string type, error;
    if (!Norvabank::czbu::ReadTraceType(document, (document.size() & 1) != 0, &type, &error)) {
        if (error.empty()) std::abort();
        return;
    }
    if (type.find_first_of("?# \\%\r\n") != std::string::npos) std::abort();
    Norvabank::czbu::MaskedDocument(document);
}

void (*const kSteps[])(const std::string&) = {FileChannelFrame, SignAnswer, BillAnswer, JsonDocument};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = data[0] % (sizeof kSteps / sizeof kSteps[0]);
    kSteps[step](std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
