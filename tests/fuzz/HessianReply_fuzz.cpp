// A bank's Hessian reply, as arbitrary as a broken or hostile server can make it: the reader
// must end with a value or an io_exception, never crash, recurse without bound or read past
// the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "channels/Hessian.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        hessian::hessian_input in(std::make_unique<hessian::string_input_stream>(bytes));
        in.open_reply();
        std::unique_ptr<hessian::wrappers::Object> result = in.read_result();
        // What was read writes again without failing.
        std::string out;
        hessian::hessian_output::write_object(out, *result);
        in.close_reply();
    } catch (const hessian::exceptions::io_exception&) {
    }
    return 0;
}
