#include "app/state/LaterControllers.h"

// The controllers are defined in their header; this file gives them their meta-object.
