// Fixture of the layers test: the ground includes the driver.
#include "decoder/frame_driver.h"
