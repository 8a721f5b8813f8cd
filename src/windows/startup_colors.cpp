// Load-time constants of this family (see src/startup.h). Define the family's load-time data
// here, beside the initialiser, so that a static link pulling in the data pulls in the start-up
// routine too.
#include "startup.h"

namespace torva::startup {

namespace {
__attribute__((used)) const int* const kStartup = &kAnchor;
}  // namespace

void InitColors() {}

}  // namespace torva::startup
