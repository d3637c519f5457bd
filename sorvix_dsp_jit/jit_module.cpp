// Symbol table and W^X code pages of a compiled function.
#include "sorvix_dsp_jit/jit_module.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvix::jit {

JitModule::~JitModule() {
    // Unmaps sealed pages as well, so code pointers handed out earlier are valid only as long as
    // the module lives.
    if (mem_) munmap(mem_, mapped_);
}

void JitModule::define_symbol(std::string_view name, const void* address) {
    symbols_.insert_or_assign(std::string(name), address);
}

const void* JitModule::lookup(std::string_view name) const {
    const auto it = symbols_.find(std::string(name));
    return it == symbols_.end() ? nullptr : it->second;
}

std::expected<uint8_t*, std::string> JitModule::reserve_code(size_t size) {
    // A second mapping would overwrite mem_ and leak the first.
    if (mem_) return std::unexpected("code memory already reserved");
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 1 becomes 4096 and 4097 becomes 8192. Size 0
    // stays 0 and is rejected below.
    const size_t len = (size + page - 1) / page * page;
    if (len == 0) return std::unexpected("no code to load");
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return std::unexpected(std::string("mmap: ") + std::strerror(errno));
    // Set only after mmap succeeded, so a failed attempt leaves the module unreserved.
    mem_ = p;
    mapped_ = len;
    return static_cast<uint8_t*>(p);
}

std::expected<const void*, std::string> JitModule::seal_code() {
    if (!mem_) return std::unexpected("no code memory reserved");
    // A repeated call skips mprotect and returns the same address.
    if (!sealed_) {
        if (mprotect(mem_, mapped_, PROT_READ | PROT_EXEC) != 0) {
            return std::unexpected(std::string("mprotect: ") + std::strerror(errno));
        }
        sealed_ = true;
    }
    return mem_;
}

}  // namespace sorvix::jit
