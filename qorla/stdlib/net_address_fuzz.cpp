// Fuzz entry point of the socket address reader: any text gives an address, a host and port or
// an error, never a crash, and what it reads prints to a text that reads the same again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "qorla/stdlib/net_address.h"

using qorla::stdlib::HostPort;
using qorla::stdlib::parse_addr_text;
using qorla::stdlib::SocketAddr;

namespace {

[[noreturn]] void fail(const std::string& what, std::string_view text) {
    std::fprintf(stderr, "%s: '%.*s'\n", what.c_str(), static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = parse_addr_text(text);
    if (!r) return 0;
    if (const auto* a = std::get_if<SocketAddr>(&*r)) {
        const std::string printed = a->text();
        auto again = parse_addr_text(printed);
        if (!again || !std::holds_alternative<SocketAddr>(*again) ||
            std::get<SocketAddr>(*again).text() != printed) {
            fail("a printed address does not read back: " + printed, text);
        }
        return 0;
    }
    const HostPort& hp = std::get<HostPort>(*r);
    const std::string printed = hp.host + ":" + std::to_string(hp.port);
    auto again = parse_addr_text(printed);
    if (!again || !std::holds_alternative<HostPort>(*again) ||
        std::get<HostPort>(*again).host != hp.host || std::get<HostPort>(*again).port != hp.port) {
        fail("a host and port do not read back: " + printed, text);
    }
    return 0;
}
