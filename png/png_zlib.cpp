#include "png/png_zlib.h"

#include <zlib.h>

#include "png/png_texts.h"

namespace clarovex {

namespace {
constexpr size_t kStep = 256;

std::string ZMessage(const z_stream& z, int code) {
    return z.msg ? std::string(z.msg) : std::string(ZLibStatusText(code));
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
    uint8_t buffer[kStep];
    bool ok = true;
    for (;;) {
        z.next_out = buffer;
        z.avail_out = kStep;
        rc = inflate(&z, Z_NO_FLUSH);
        output.insert(output.end(), buffer, buffer + (kStep - z.avail_out));
        if (output.size() > budget) {
            message = "text too large";
            output.resize(budget);
            ok = false;
            break;
        }
        if (rc == Z_STREAM_END) break;
        // A preset dictionary cannot be given here: that is a failure too.
        if (rc < 0 || rc == Z_NEED_DICT) {
            message = ZMessage(z, rc);
            ok = false;
            break;
        }
    }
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
    uint8_t buffer[kStep];
    bool ok = true;
    for (;;) {
        z.next_out = buffer;
        z.avail_out = kStep;
        rc = deflate(&z, Z_FINISH);
        output.insert(output.end(), buffer, buffer + (kStep - z.avail_out));
        if (rc == Z_STREAM_END) break;
        if (rc < 0) {
            message = ZMessage(z, rc);
            ok = false;
            break;
        }
    }
    deflateEnd(&z);
    if (!ok) output.clear();
    return ok;
}

}  // namespace clarovex
