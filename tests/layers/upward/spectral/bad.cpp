// Fixture of the layers test: a stage includes a stage beside it.
#include "synthesis/dct4.h"
