// Trackers, scopes, code engines and block functions, samples.
#include "zelvdsp/nodes/engine_resources.h"

#include "zelvdsp/velmor/block2jit_compiler.h"
#include "zelvdsp/velmor/dsp_block_set.h"

namespace zelv {

EngineResources::EngineResources() {
    trackers_.resize(kTrackerCount);
    for (auto& s : scopes_) s = ScopeHandle::new_shared();
    code_engines_.reserve(kCodeEngineCount);
    // Only the first engine is built from scratch; the rest are clones of it.
    code_engines_.push_back(sorvix::jit::CodeEngine::new_stdlib());
    for (size_t i = 1; i < kCodeEngineCount; ++i) {
        code_engines_.push_back(code_engines_[0].clone());
    }
    // Set up from the first engine's library and shared by all the block functions;
    // check_block_function compiles against this same language.
    block_language_ = setup_zvdsp_block_language(code_engines_[0].get_lib());
    for (auto& bf : block_functions_) bf.fun = std::make_shared<SharedBlockFun>(block_language_);
}

// The node must hold the type that id names, as the get_if results are dereferenced unchecked. An
// instance number past the end of its resource, such as Scope 8 with 8 scopes, leaves the node as
// it came and reports nothing.
void EngineResources::attach(NodeId id, Node& node) {
    const size_t n = id.instance();
    switch (id.type()) {
        case NodeType::TSeq:
            if (n < kTrackerCount)
                node.get_if<node::TSeq>()->set_backend(trackers_[n].get_backend());
            break;
        case NodeType::Code:
            if (n < kCodeEngineCount) {
                node.get_if<node::Code>()->set_backend(code_engines_[n].get_backend());
                // The new back end has lost whatever was uploaded before.
                block_functions_[n].compiled_gen.reset();
            }
            break;
        case NodeType::Scope:
            if (n < kScopeCount) node.get_if<node::Scope>()->set_handle(scopes_[n]);
            break;
        default: break;
    }
}

std::shared_ptr<SharedPatternData> EngineResources::get_pattern_data(size_t idx) const {
    if (idx >= trackers_.size()) return nullptr;
    return trackers_[idx].data();
}

void EngineResources::check_pattern_data(size_t idx) {
    if (idx < trackers_.size()) trackers_[idx].send_one_update();
}

std::shared_ptr<ScopeHandle> EngineResources::get_scope_handle(size_t idx) const {
    if (idx >= scopes_.size()) return nullptr;
    return scopes_[idx];
}

std::shared_ptr<SharedBlockFun> EngineResources::get_block_function(size_t idx) const {
    if (idx >= block_functions_.size()) return nullptr;
    return block_functions_[idx].fun;
}

// An error is returned only by the call that tried the compile. If generation 7 fails, the next
// call at 7 returns success without compiling, and a change to generation 8 starts a new try, so
// the caller has to keep the error if it wants to go on showing it.
std::expected<void, BlkJITCompileError> EngineResources::check_block_function(size_t idx) {
    if (idx >= kCodeEngineCount) return {};
    sorvix::jit::CodeEngine& engine = code_engines_[idx];
    // Comes before the early return below, so that it runs on every call with a valid index, even
    // when the function has not changed.
    engine.query_returns();
    BlockFunSlot& slot = block_functions_[idx];
    // Held through compile and upload, so code that edits under this mutex can't change the
    // function after its generation was read.
    std::lock_guard lock(slot.fun->mutex);
    const uint64_t gen = slot.fun->fun.generation();
    if (slot.compiled_gen == gen) return {};
    // Stored before compiling, so a function that does not compile is not tried again until it
    // changes.
    slot.compiled_gen = gen;
    Block2JITCompiler compiler(block_language_);
    auto tree = compiler.compile(slot.fun->fun);
    if (!tree) return std::unexpected(std::move(tree.error()));
    if (auto up = engine.upload(std::move(*tree)); !up) {
        return std::unexpected(BlkJITCompileError(BlkJITCompileError::JITCompileError{up.error()}));
    }
    return {};
}

SAtom EngineResources::load_sample(SAtom value) {
    const auto* a = value.audio_value();
    // Settings that aren't audio, already hold data or have no file name pass through untouched,
    // so calling this on a loaded sample doesn't load it again.
    if (a == nullptr || a->data || a->name.empty()) return value;
    const std::string name = a->name;
    auto loaded = sample_lib_.load(name);
    if (loaded) return loaded->get();
    errors_.push_back("Sample Loading Error\nCouldn't load sample '" + name + "':\n" +
                      loaded.error().diagnostic());
    return value;
}

std::optional<std::string> EngineResources::pop_error() {
    // Taken from the back: if loads A and B fail in that order, B's text comes out first.
    if (errors_.empty()) return std::nullopt;
    std::string e = std::move(errors_.back());
    errors_.pop_back();
    return e;
}

}  // namespace zelv
