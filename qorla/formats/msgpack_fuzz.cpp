// Fuzz entry point of the MessagePack reader: any bytes give a value or a read error, never a
// crash, and a value that read writes back to bytes that read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "qorla/core/vval.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto v = qorla::VVal::from_msgpack(std::span<const uint8_t>(data, size));
    if (!v) return v.error().empty() ? -1 : 0;
    auto bytes = v->to_msgpack();
    if (!bytes) return 0;  // what reads may still not be writable (nested too deep for the writer)
    auto back = qorla::VVal::from_msgpack(*bytes);
    if (!back) {
        std::fprintf(stderr, "written MessagePack does not read: %s\n", back.error().c_str());
        std::abort();
    }
    return 0;
}
