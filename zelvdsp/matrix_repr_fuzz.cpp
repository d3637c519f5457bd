// Fuzz entry point of the patch reader: any text gives a patch or a load error, never a crash, and
// a patch that read saves to a text that reads again and then saves the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvdsp/matrix_repr.h"

namespace {

void require(bool ok, const char* what, const std::string& text) {
    if (ok) return;
    std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto repr = zelv::MatrixRepr::deserialize(text);
    if (!repr) return repr.error().diagnostic().empty() ? -1 : 0;
    // A value the file had but the patch cannot hold (a float out of range) is saved as what the
    // patch holds, so the first save may differ from the file; from then on the text is fixed.
    const std::string saved = repr->serialize();
    auto again = zelv::MatrixRepr::deserialize(saved);
    require(again.has_value(), "a saved patch does not read", saved);
    const std::string resaved = again->serialize();
    auto third = zelv::MatrixRepr::deserialize(resaved);
    require(third.has_value(), "a saved patch does not read", resaved);
    require(third->serialize() == resaved, "saving a read patch changes its text", resaved);
    return 0;
}
