/*
 * Checks which sets of parameter ids an Instance accepts when it is built. IdsPlugin passes a
 * given id list through IdsParams to the Instance constructor, which hashes and sorts the ids and
 * panics on a clash or on a MIDI controller id. Accepted ids can then be looked up by hash; a
 * rejected set ends the process, so those cases run as death tests.
 */
#include "plugin/framework/instance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zelvora::plug {
namespace {

// A plug-in whose parameter ids are given; it does nothing else.
class IdsParams final : public Params {
public:
    explicit IdsParams(std::vector<std::string> ids) : ids_(std::move(ids)) {
        // Counts ids_, as the argument has been moved from; param_list relies on params_[k]
        // belonging to ids_[k].
        for (size_t k = 0; k < ids_.size(); ++k)
            params_.push_back(
                std::make_unique<FloatParam>("P", 0.0f, FloatRange{0.0f, 1.0f}, 0.01));
    }
    std::vector<ParamEntry> param_list() override {
        std::vector<ParamEntry> list;
        for (size_t k = 0; k < ids_.size(); ++k) list.push_back({ids_[k], params_[k].get(), ""});
        return list;
    }
    FieldMap save_fields() override { return {}; }
    std::expected<void, StateError> load_fields(const FieldMap&) override { return {}; }

private:
    std::vector<std::string> ids_;
    std::vector<std::unique_ptr<FloatParam>> params_;
};

class IdsPlugin final : public Plugin {
public:
    explicit IdsPlugin(std::vector<std::string> ids)
        : params_(std::make_shared<IdsParams>(std::move(ids))) {}
    std::shared_ptr<Params> params() const override { return params_; }
    std::unique_ptr<Editor> editor() override { return nullptr; }
    bool activate(const AudioLayout&, const BufferConfig&) override { return true; }
    ProcessStatus process(const AudioBuffer&, ProcessContext&) override {
        return ProcessStatus::Normal;
    }

private:
    std::shared_ptr<IdsParams> params_;
};

void make_instance(std::vector<std::string> ids) {
    Instance instance(std::make_unique<IdsPlugin>(std::move(ids)));
}

TEST(InstanceParamIds, DistinctIdsOutsideTheControllerRangeAreAccepted) {
    Instance instance(std::make_unique<IdsPlugin>(std::vector<std::string>{"a1", "a2", "gain"}));
    ASSERT_EQ(instance.params().size(), 3u);
    EXPECT_NE(instance.find_param(param_hash("gain")), nullptr);
}

TEST(InstanceParamIdsDeathTest, TwoIdsWithTheSameNumericIdPanic) {
    static_assert(param_hash("Aa") == param_hash("BB"));
    // Sorting by hash puts "Aa" and "BB" side by side wherever "x" lands, so the constructor's
    // comparison of neighbours finds the clash.
    EXPECT_DEATH(make_instance({"x", "Aa", "BB"}),
                 "instance: two parameter ids have the same numeric id");
}

TEST(InstanceParamIdsDeathTest, AnIdInTheControllerRangePanics) {
    static_assert(is_controller_param_id(param_hash("mixjkt")));
    // The controller range is half-open: the ids at base - 1 and at base + count both lie outside
    // it.
    static_assert(!is_controller_param_id(kControllerParamIdBase - 1));
    static_assert(!is_controller_param_id(kControllerParamIdBase + kControllerParamIdCount));
    EXPECT_DEATH(make_instance({"mixjkt"}),
                 "instance: a parameter's numeric id is one of the MIDI controller ids");
}

}  // namespace
}  // namespace zelvora::plug
