// Fixture of the layers test: the ground includes the driver, and the guard
// does not follow the path.
#include "decoder/frame_driver.h"
