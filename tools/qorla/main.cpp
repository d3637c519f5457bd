// The qorla command: evaluates a script file (`qorla FILE [ARG...]`) or a line of code
// (`qorla -e CODE [ARG...]`) in a default global environment and prints the result in literal
// syntax. The arguments after the file or code are the script's "ARGV". With `--engine` first,
// the script also gets the modules "zv" and "node_id" over an engine started as the plug-in
// starts it (the starter patch, or "init.zvy" from the working directory).
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/global_env.h"
#include "zelvdsp/engine.h"
#include "zelvora/qoapi/bindings/zv_module.h"

namespace {

int usage() {
    std::fputs("usage: qorla [--engine] FILE [ARG...]\n       qorla [--engine] -e CODE [ARG...]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool engine = argc > 1 && std::string_view(argv[1]) == "--engine";
    if (engine) ++first;
    if (argc < first + 1) return usage();
    const bool inline_code = std::string_view(argv[first]) == "-e";
    if (inline_code && argc < first + 2) return usage();
    const int args_from = inline_code ? first + 2 : first + 1;

    using namespace qorla;
    Rc<GlobalEnv> global = GlobalEnv::new_default();
    VVal script_args = VVal::vec();
    for (int i = args_from; i < argc; ++i) script_args.push(VVal::new_str(argv[i]));
    global->set_var("ARGV", script_args);

    // The engine outlives the context: script values may still hold the matrix.
    zelv::MatrixRef matrix;
    if (engine) {
        matrix = std::make_shared<zelv::SharedMatrix>(zelv::init_zelvora().matrix);
        zelvora::qoapi::register_engine_modules(*global, matrix);
    }

    EvalContext ctx = EvalContext::create(global);
    EvalResult r = inline_code ? ctx.eval_string(argv[first + 1], "<qorla::eval>")
                               : ctx.eval_file(argv[first]);
    const std::string out = (r ? r->s() : r.error().to_string()) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return r ? 0 : 1;
}
