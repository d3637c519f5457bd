// The plug-in's editor: its fixed size, and each opening handed to the application shell's
// window over the instance's shared matrix.
#pragma once

#include <memory>

#include "plugin/framework/editor.h"
#include "zelvora/plug/shared_matrix.h"

namespace zelvora::plug {

class ZelvoraEditor final : public Editor {
public:
    explicit ZelvoraEditor(MatrixRef matrix) : matrix_(std::move(matrix)) {}

    // The window thread keeps a matrix reference of its own until it has ended, which the
    // handle's destruction waits for. Null when the window could not be opened.
    std::unique_ptr<EditorHandle> spawn(const ParentWindow& parent) override;
    EditorSize size() const override;
    // Any factor is accepted; it changes neither the size nor the drawing.
    bool set_scale(float) override { return true; }
    // A restored patch reaches the open window through the matrix's observer.
    void params_changed() override {}

private:
    MatrixRef matrix_;
};

}  // namespace zelvora::plug
