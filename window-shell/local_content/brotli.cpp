#include "mistlane/shell/brotli.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace mistlane::shell::brotli {
namespace {

struct decoder_deleter {
    void operator()(BrotliDecoderState* s) const noexcept { BrotliDecoderDestroyInstance(s); }
};
using decoder_ptr = std::unique_ptr<BrotliDecoderState, decoder_deleter>;

}  // namespace

result<std::string> expand(std::span<const std::uint8_t> stream, std::size_t output_limit) {
    decoder_ptr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return fail("cannot create a Brotli decoder");

    std::string out;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    // The decoder writes straight into the string, which grows in doubling
    // steps but never past the limit.
    std::size_t step = 4096;
    for (;;) {
        const std::size_t used = out.size();
        const std::size_t room = std::min(step, output_limit - used);
        out.resize(used + room);
        std::size_t available_out = room;
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                    &available_out, &next_out, nullptr);
        out.resize(used + (room - available_out));
        switch (r) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0) return fail("data after the end of the Brotli stream");
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            if (out.size() >= output_limit)
                return fail("Brotli stream expands beyond " + std::to_string(output_limit) + " bytes");
            step = std::min<std::size_t>(step * 2, std::size_t{1} << 20);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return fail("truncated Brotli stream");
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return fail(std::string("corrupt Brotli stream: ") +
                        BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

}  // namespace mistlane::shell::brotli
