/*
 * Defines the two logging categories, which let info messages and above through by default.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "wrenfold.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNavigator, "wrenfold.navigator", QtInfoMsg)
