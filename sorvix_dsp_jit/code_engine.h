// The code engine of one Code node: the GUI side compiles uploaded trees and sends the functions
// to the audio side through a ring; replaced objects come back through a second ring so they are
// freed on the GUI side.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/spsc_ring.h"
#include "sorvix_dsp_jit/ast.h"
#include "sorvix_dsp_jit/dsp_function.h"
#include "sorvix_dsp_jit/dsp_node_context.h"
#include "sorvix_dsp_jit/dsp_node_type.h"
#include "sorvix_dsp_jit/jit_compile_error.h"

namespace sorvix::jit {

// GUI to audio thread.
struct CodeUpdateMsg {
    struct UpdateFun {
        std::unique_ptr<DSPFunction> fun;
    };
    struct UpdateBuffer {
        size_t index;
        std::vector<double> buffer;
    };
    struct UpdateTable {
        size_t index;
        SharedTable table;
    };
    struct ResetState {};
    std::variant<UpdateFun, UpdateBuffer, UpdateTable, ResetState> msg;
};

// Audio thread back to the GUI, to be freed there.
struct CodeReturnMsg {
    struct DestroyFun {
        std::unique_ptr<DSPFunction> fun;
    };
    struct DestroyBuffer {
        std::vector<double> buffer;
    };
    struct DestroyTable {
        SharedTable table;
    };
    std::variant<DestroyFun, DestroyBuffer, DestroyTable> msg;
};

inline constexpr size_t kCodeRingCapacity = 128;

using CodeUpdateRing = zv::SpscRing<CodeUpdateMsg>;
using CodeReturnRing = zv::SpscRing<CodeReturnMsg>;

// Audio side: runs the current function; applies queued updates once per block.
class CodeEngineBackend {
public:
    CodeEngineBackend(std::unique_ptr<DSPFunction> fun, std::shared_ptr<CodeUpdateRing> updates,
                      std::shared_ptr<CodeReturnRing> returns);

    // Before the block's samples: installs new functions, buffers and tables, handles resets.
    // Allocates nothing; frees only what a full return ring cannot take.
    void process_updates();
    void set_sample_rate(float srate);

    std::unique_ptr<DSPFunction> function;
    float sample_rate = 0.0f;

private:
    void reset_running_function();
    void give_back(CodeReturnMsg msg);

    std::shared_ptr<CodeUpdateRing> update_cons_;
    std::shared_ptr<CodeReturnRing> return_prod_;
};

// GUI side: compiles and uploads; collects what the audio side returns.
class CodeEngine {
public:
    static CodeEngine new_with_lib(DSPNodeTypeLibraryRef lib);
    static CodeEngine new_stdlib();

    // A new engine over the same library (not the same context, rings or states).
    CodeEngine clone() const { return new_with_lib(lib_); }

    CodeEngine(CodeEngine&&) noexcept = default;
    CodeEngine& operator=(CodeEngine&& o) noexcept;
    CodeEngine(const CodeEngine&) = delete;
    CodeEngine& operator=(const CodeEngine&) = delete;
    // Frees the context's runtime state; no function of this engine may run afterwards.
    ~CodeEngine() { release(); }

    DSPNodeTypeLibraryRef get_lib() const { return lib_; }
    const DSPNodeContextRef& context() const { return dsp_ctx_; }

    // New rings: a backend obtained earlier receives nothing more. It starts with the silent
    // function and sample rate 0.
    CodeEngineBackend get_backend();

    // Compiles the tree and queues the function for the backend. A compile error, or a full
    // update ring, leaves the backend running what it has and the context as it was.
    std::expected<void, JITCompileError> upload(ASTNodePtr tree);

    // Frees everything the audio side has returned.
    void query_returns();

    const std::string& ast_dump() const { return ast_dump_; }

private:
    CodeEngine(DSPNodeTypeLibraryRef lib, DSPNodeContextRef ctx);
    void release();

    DSPNodeContextRef dsp_ctx_;
    DSPNodeTypeLibraryRef lib_;
    std::shared_ptr<CodeUpdateRing> update_prod_;
    std::shared_ptr<CodeReturnRing> return_cons_;
    std::string ast_dump_;
};

}  // namespace sorvix::jit
