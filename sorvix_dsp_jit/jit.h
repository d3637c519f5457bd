// Code generation: one ASTFun becomes native x86-64 code wrapped in a DSPFunction.
#pragma once

#include <expected>
#include <memory>

#include "sorvix_dsp_jit/ast.h"
#include "sorvix_dsp_jit/dsp_function.h"
#include "sorvix_dsp_jit/dsp_node_context.h"
#include "sorvix_dsp_jit/dsp_node_type.h"
#include "sorvix_dsp_jit/jit_compile_error.h"
#include "sorvix_dsp_jit/jit_module.h"

namespace sorvix::jit {

// Compiles once, then is used up: its module moves into the function it made.
class JIT {
public:
    JIT(DSPNodeTypeLibraryRef lib, DSPNodeContextRef ctx);

    // Holds shared access to the library and exclusive access to the context throughout.
    std::expected<std::unique_ptr<DSPFunction>, JITCompileError> compile(const ASTFun& fun);

private:
    std::unique_ptr<JitModule> module_;
    DSPNodeTypeLibraryRef dsp_lib_;
    DSPNodeContextRef dsp_ctx_;
};

// The function that outputs silence; its buffer requests are left for the next function, since
// nothing ever calls init on it.
std::unique_ptr<DSPFunction> get_nop_function(const DSPNodeTypeLibraryRef& lib,
                                              const DSPNodeContextRef& ctx);

// Whether generated code floors with roundsd (the CPU has SSE4.1) or calls floor().
bool jit_floor_inline();
// Lets a test exercise the call path on a CPU that has SSE4.1.
void jit_force_floor_call(bool force);

}  // namespace sorvix::jit
