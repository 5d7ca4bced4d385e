#include "base/Version.h"

namespace modhost {

const char ModhostVersion[] = MODHOST_VERSION;

} // namespace modhost
