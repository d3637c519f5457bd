// The toolkit's test driver for scripts: a test script that scripts fill with named steps, and
// the driver handle a step receives to inject input and read the labels of the last frame.
#pragma once

#include <optional>
#include <string>

#include "qorla/core/user_data.h"
#include "zelvora/shell/ui_values.h"
#include "zelvtk/test_driver.h"

namespace zelvora::shell {

class VTestScript final : public qorla::UserDataOf<VTestScript> {
public:
    explicit VTestScript(std::string name, ScriptRootsRef roots = {})
        : script_(zv::SharedCell<zelvtk::TestScript>::make(std::move(name))),
          roots_(std::move(roots)) {}
    std::string s() const override { return "$<UI::TestScript(" + script_.borrow()->name() + ")>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    zelvtk::TestScript copy() const { return *script_.borrow(); }
    // Adds the step to every copy of this script; its function stays reachable from the roots.
    void add_step(const std::string& step, const qorla::VVal& fun) const;

private:
    zv::SharedCell<zelvtk::TestScript> script_;
    ScriptRootsRef roots_;
};

// Valid only while one step runs: the runner owns the driver between steps.
class VTestDriver final : public qorla::UserDataOf<VTestDriver> {
public:
    using Holder = zv::SharedCell<zelvtk::TestDriver*>;
    explicit VTestDriver(Holder h) : holder_(std::move(h)) {}
    std::string s() const override { return "$<UI::TestDriver>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    Holder holder_;
};

qorla::VVal new_test_script(std::string name, ScriptRootsRef roots = {});
// A copy of the test script as it stands (name and the steps added so far).
std::optional<zelvtk::TestScript> vv2test_script(const qorla::VVal& v);
qorla::VVal labels2vv(const std::vector<zelvtk::LabelInfo>& labels);

// Runs a script step with (driver, labels of the last frame); false with a "FAIL - " line when it
// ends in a script error.
zelvtk::FScriptStep script_test_step(std::string test, std::string step, qorla::VVal fun);

}  // namespace zelvora::shell
