// The models' tests read a synced starter patch in a shared matrix of the test engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "zelvdsp/shared_matrix.h"
#include "zelvdsp/starter_patch.h"
#include "zelvdsp/testing/test_engine.h"

namespace zelvora::qoapi::testing {

inline zelv::MatrixRef starter_matrix() {
    auto m = std::make_shared<zelv::SharedMatrix>(zelv::test::new_matrix());
    zelv::place_starter_patch(m->matrix);
    EXPECT_TRUE(m->matrix.sync());
    return m;
}

}  // namespace zelvora::qoapi::testing
