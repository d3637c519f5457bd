// Iterating a value in an Env: functions called per item.
#include "qorla/runtime/iter.h"

#include <memory>

#include "qorla/runtime/env.h"

namespace qorla {

namespace {

// Calls the function once per step in an Env of its own: an optional with content gives its
// content, an empty optional ends, an exit is reported on the Env's output and ends.
class FunGen : public IterGen {
public:
    FunGen(VVal f, std::unique_ptr<Env> env) : f_(std::move(f)), env_(std::move(env)) {}
    std::optional<IterItem> next() override {
        VResult r = f_.call_internal(*env_, 0);
        if (!r) {
            if (env_->stdio.write) {
                (void)env_->stdio.write->write("Error in iter function: " + r.error().to_string());
            }
            return std::nullopt;
        }
        if (r->is_opt()) {
            if (!r->opt_box()) return std::nullopt;
            return IterItem{r->opt_box()->v, std::nullopt};
        }
        return IterItem{std::move(*r), std::nullopt};
    }

private:
    VVal f_;
    std::unique_ptr<Env> env_;
};

}  // namespace

ValueIter iter_env(const VVal& v, Env& env) {
    if (v.tag() == VTag::Fun) {
        return ValueIter(std::make_unique<FunGen>(v, std::make_unique<Env>(env.derive())));
    }
    if (v.tag() == VTag::Pair) return pair_iter(v, &env, iter_env);
    return v.iter();
}

}  // namespace qorla
