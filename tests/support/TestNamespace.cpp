// Linked into every test program: the program's own object namespace, so its shared memory,
// mutexes, pipes and instance locks never meet a running controller's or another test
// program's, and nothing of it is left behind.
#include "TestNamespace.h"

namespace {

class ProgramNamespace {
public:
    ProgramNamespace() : owner_(getpid())
    {
        // A folder with this tag can only be left by a dead program that had our process id.
        setenv(qr7::kObjectNamespaceVariable, ("t" + std::to_string(owner_)).c_str(), 1);
        qr7test::removeCurrentNamespace();
    }
    // Forked children that leave through exit() run this too: only the program itself cleans up.
    ~ProgramNamespace()
    {
        if (getpid() == owner_) qr7test::removeCurrentNamespace();
    }

private:
    pid_t owner_;
};

const ProgramNamespace programNamespace;

} // namespace
