// Native DSP routines that compiled code can call (node types), and the registry of the types
// one code engine offers.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/shared_cell.h"

namespace sorvix::jit {

struct DSPState;

// One parameter of a node type's native function.
enum class SignatureBit : uint8_t {
    Value,         // "v": an f64 input, the call's next argument
    DSPStatePtr,   // "D": the compiled function's DSPState*
    NodeStatePtr,  // "S": this call site's own instance state
    OutputPtr,     // "M": a double* for an extra output value
};

// The bit of one signature-text character; none for anything else ("r" included).
std::optional<SignatureBit> signature_bit_from_char(char c);

// A node type: a stateless descriptor, shared between threads (instance states on the audio
// thread keep a reference to their type). The native function takes its parameters in
// signature order with the C calling convention and returns a double when has_return_value().
class DSPNodeType {
public:
    virtual ~DSPNodeType() = default;

    virtual std::string_view name() const = 0;
    virtual std::string_view documentation() const = 0;
    virtual std::optional<std::string_view> input_names(size_t index) const = 0;
    virtual std::optional<std::string_view> output_names(size_t index) const = 0;
    virtual std::optional<size_t> input_index_by_name(std::string_view name) const = 0;
    virtual std::optional<size_t> output_index_by_name(std::string_view name) const = 0;
    virtual size_t input_count() const;
    virtual size_t output_count() const;
    // True when some signature bit is NodeStatePtr.
    virtual bool is_stateful() const;
    virtual const void* function_ptr() const = 0;
    virtual std::optional<SignatureBit> signature(size_t index) const = 0;
    virtual bool has_return_value() const = 0;

    // Instance states are memory blocks that only the type's own routines interpret.
    virtual void reset_state(DSPState* dsp_state, void* state) const {}
    virtual void* allocate_state() const { return nullptr; }
    virtual void deallocate_state(void* state) const {}
};

using DSPNodeTypeRef = std::shared_ptr<const DSPNodeType>;

// The node types of one code engine, in the order they were added, and by name.
struct DSPNodeTypeLibrary {
    std::vector<DSPNodeTypeRef> types;
    std::unordered_map<std::string, DSPNodeTypeRef> by_name;

    // Appends the type; a type added later under the same name takes over the by_name entry.
    void add(DSPNodeTypeRef type);

    // Calls f with every type in order; the first error stops the walk and is returned.
    template <typename E, typename F>
    std::expected<void, E> for_each(F&& f) const {
        for (const auto& t : types) {
            std::expected<void, E> r = f(t);
            if (!r) return r;
        }
        return {};
    }
};

using DSPNodeTypeLibraryRef = zv::SharedCell<DSPNodeTypeLibrary>;

}  // namespace sorvix::jit
