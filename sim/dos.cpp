// DOS .COM programs: not emulated yet.
#include "session.h"

namespace sim {

int run_dos(Session& session, const Options&)
{
    tool_error(session, "DOS programs not supported yet");
    return kExitToolFailure;
}

} // namespace sim
