/*
 * Defines the logger pointer; constant initialisation makes it null before any static constructor
 * runs.
 */
#include "engine/misc/init_step_log.h"

namespace OV {

void (*InitStepLog)(const char* step) = nullptr;

}  // namespace OV
