// Display filters of the editor's feedback values: one peak filter per node LED and per node
// output, each taking in at most one value per editor frame.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/visual_sampling_filter.h"

namespace zelv {

class FeedbackFilter {
public:
    // (negative peak, positive peak) of the node's LED value; the filter is made on first use.
    std::pair<float, float> get_led(NodeId node, float value) {
        return led_[node].get(recalc_, value);
    }
    // The same for one output of the node.
    std::pair<float, float> get_out(NodeId node, size_t out, float value) {
        return out_[OutKey{node, out}].get(recalc_, value);
    }

    // Once per editor frame: each filter folds in one new value at its next query.
    void trigger_recalc() { recalc_ = !recalc_; }

private:
    struct OutKey {
        NodeId node;
        size_t out;
        bool operator==(const OutKey&) const = default;
    };
    struct OutKeyHash {
        size_t operator()(const OutKey& k) const noexcept {
            return std::hash<NodeId>()(k.node) * 31u + k.out;
        }
    };

    std::unordered_map<NodeId, VisualSamplingFilter> led_;
    std::unordered_map<OutKey, VisualSamplingFilter, OutKeyHash> out_;
    // A new filter stores false, so starting at true lets the first query of each take a value.
    bool recalc_ = true;
};

}  // namespace zelv
