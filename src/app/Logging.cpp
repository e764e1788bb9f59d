/*
 * Defines the application's log category, with debug messages off by default.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcApp, "wrenfold.app", QtInfoMsg)
