// The default thread creator: each script thread evaluates its code in a global environment of
// its own, made by the creator's environment factory.
#pragma once

#include <memory>
#include <string>

#include "qorla/threads/thread_creator.h"

namespace qorla {

class DefaultThreadCreator : public ThreadCreator {
public:
    explicit DefaultThreadCreator(std::unique_ptr<ThreadGlobalEnvCreator> env_creator)
        : env_creator_(std::move(env_creator)) {}

    // The thread handle, or an error value when the system refuses to start a thread.
    VVal spawn(ThreadCreatorHandle self, std::string code,
               std::unique_ptr<ThreadGlobals> globals) override;
    Rc<GlobalEnv> new_env() override { return env_creator_->new_env(); }

private:
    std::unique_ptr<ThreadGlobalEnvCreator> env_creator_;
};

std::unique_ptr<ThreadCreator> new_default_thread_creator(
    std::unique_ptr<ThreadGlobalEnvCreator> env_creator);

}  // namespace qorla
