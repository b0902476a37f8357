#include "png/png_zlib.h"

#include <zlib.h>

#include "png/png_texts.h"

namespace clarovex {

namespace {
constexpr size_t kStep = 256;

std::string ZMessage(const z_stream& z, int code) {
    return z.msg ? std::string(z.msg) : std::string(ZLibStatusText(code));
}

// The loop both directions share: `call` (inflate or deflate) runs with a
// fresh kStep-byte output window until the stream ends or fails, each call's
// output added to `output`. A stream needing a preset dictionary cannot be
// given one here and counts as failed. Output beyond `limit` bytes stops
// the loop too: `overLimit` is set and `output` cut to the limit.
template <class Call>
int RunStream(z_stream& z, std::vector<uint8_t>& output, size_t limit, bool& overLimit, Call call) {
    uint8_t buffer[kStep];
    overLimit = false;
    for (;;) {
        z.next_out = buffer;
        z.avail_out = kStep;
        const int rc = call(z);
        output.insert(output.end(), buffer, buffer + (kStep - z.avail_out));
        if (output.size() > limit) {
            output.resize(limit);
            overLimit = true;
            return rc;
        }
        if (rc == Z_STREAM_END || rc < 0 || rc == Z_NEED_DICT) return rc;
    }
}

}  // namespace

bool InflateBuffer(const uint8_t* input, size_t length, std::vector<uint8_t>& output,
                   std::string& message, size_t limit) {
    return InflateWithinBudget(input, length, limit, output, message);
}

bool InflateWithinBudget(const uint8_t* input, size_t length, size_t& budget,
                         std::vector<uint8_t>& output, std::string& message) {
    output.clear();
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) {
        message = ZMessage(z, rc);
        return false;
    }
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(length);
    bool overLimit;
    rc = RunStream(z, output, budget, overLimit,
                   [](z_stream& s) { return inflate(&s, Z_NO_FLUSH); });
    const bool ok = !overLimit && rc == Z_STREAM_END;
    if (overLimit)
        message = "text too large";
    else if (!ok)
        message = ZMessage(z, rc);
    inflateEnd(&z);
    budget -= output.size();
    if (!ok) output.clear();
    return ok;
}

bool DeflateBuffer(const uint8_t* input, size_t length, int level, std::vector<uint8_t>& output,
                   std::string& message) {
    output.clear();
    z_stream z{};
    int rc = deflateInit(&z, level);
    if (rc != Z_OK) {
        message = ZMessage(z, rc);
        return false;
    }
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(length);
    bool overLimit;
    rc = RunStream(z, output, output.max_size(), overLimit,
                   [](z_stream& s) { return deflate(&s, Z_FINISH); });
    const bool ok = rc == Z_STREAM_END;
    if (!ok) message = ZMessage(z, rc);
    deflateEnd(&z);
    if (!ok) output.clear();
    return ok;
}

}  // namespace clarovex
