// Stand-in until the system modules provide the default thread creator: without one, global
// environments cannot start script threads.
#include "qorla/embed/thread_creator.h"

namespace qorla {

std::unique_ptr<ThreadCreator> new_default_thread_creator(std::unique_ptr<ThreadGlobalEnvCreator>) {
    return nullptr;
}

}  // namespace qorla
