// What one compilation leaves behind: the symbol table of the node functions and the executable
// memory of the compiled code. Code pages are written while read-write and only then turned
// read+execute, so no page is ever writable and executable at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sorvix::jit {

class JitModule {
public:
    JitModule() = default;
    ~JitModule();
    JitModule(const JitModule&) = delete;
    JitModule& operator=(const JitModule&) = delete;

    // A later definition of the same name replaces the address.
    void define_symbol(std::string_view name, const void* address);
    const void* lookup(std::string_view name) const;

    // Maps fresh read-write pages for `size` bytes of code; at most once per module.
    std::expected<uint8_t*, std::string> reserve_code(size_t size);
    // Turns the reserved pages read+execute; returns the start of the code.
    std::expected<const void*, std::string> seal_code();

    const void* code() const { return sealed_ ? mem_ : nullptr; }
    size_t mapped_size() const { return mapped_; }

private:
    std::unordered_map<std::string, const void*> symbols_;
    void* mem_ = nullptr;
    size_t mapped_ = 0;
    bool sealed_ = false;
};

}  // namespace sorvix::jit
