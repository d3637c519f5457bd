// The interfaces through which a global environment starts script threads. The embedding layer
// implements the default one; a global environment holds one creator, shared by the whole
// family of environments that descend from it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qorla/core/global_env.h"
#include "qorla/core/rc.h"
#include "qorla/core/vval.h"
#include "qorla/threads/sync.h"

namespace qorla {

// The globals handed to a new thread, in order: each name with a cell holding its value's
// thread-safe copy (built by std:thread:spawn).
struct ThreadGlobals {
    std::vector<std::pair<std::string, AtomicAVal>> vars;
};

class ThreadCreator {
public:
    virtual ~ThreadCreator() = default;
    // Starts a thread that evaluates code; gives the thread handle value. Called with the
    // creator's mutex held.
    virtual VVal spawn(ThreadCreatorHandle self, std::string code,
                       std::unique_ptr<ThreadGlobals> globals) = 0;
    // A new global environment for a thread. Called with the creator's mutex held.
    virtual Rc<GlobalEnv> new_env() = 0;
};

// The creator together with the mutex that serialises its use.
struct ThreadCreatorCell {
    explicit ThreadCreatorCell(std::unique_ptr<ThreadCreator> c) : creator(std::move(c)) {}
    std::mutex mutex;
    std::unique_ptr<ThreadCreator> creator;
};

class ThreadGlobalEnvCreator {
public:
    virtual ~ThreadGlobalEnvCreator() = default;
    virtual Rc<GlobalEnv> new_env() = 0;
};

// Makes each thread's environment with a stored function.
class FunctionGlobalEnvCreator : public ThreadGlobalEnvCreator {
public:
    explicit FunctionGlobalEnvCreator(std::function<Rc<GlobalEnv>()> f) : f_(std::move(f)) {}
    Rc<GlobalEnv> new_env() override { return f_(); }

private:
    std::function<Rc<GlobalEnv>()> f_;
};

}  // namespace qorla
