// The qorla command: evaluates a script file (`qorla FILE [ARG...]`) or a line of code
// (`qorla -e CODE [ARG...]`) in a default global environment and prints the result in literal
// syntax. The arguments after the file or code are the script's "ARGV".
#include <cstdio>
#include <string>
#include <string_view>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/global_env.h"

namespace {

int usage() {
    std::fputs("usage: qorla FILE [ARG...]\n       qorla -e CODE [ARG...]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view first = argv[1];
    const bool inline_code = first == "-e";
    if (inline_code && argc < 3) return usage();
    const int args_from = inline_code ? 3 : 2;

    using namespace qorla;
    Rc<GlobalEnv> global = GlobalEnv::new_default();
    VVal script_args = VVal::vec();
    for (int i = args_from; i < argc; ++i) script_args.push(VVal::new_str(argv[i]));
    global->set_var("ARGV", script_args);

    EvalContext ctx = EvalContext::create(global);
    EvalResult r = inline_code ? ctx.eval_string(argv[2], "<qorla::eval>") : ctx.eval_file(argv[1]);
    const std::string out = (r ? r->s() : r.error().to_string()) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return r ? 0 : 1;
}
