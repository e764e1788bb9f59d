#pragma once
// Declared beside LabelChangeEvent: the two always travel together.
#include "LabelChangeEvent.h"
