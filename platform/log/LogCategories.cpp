/*
 * Defines the four shared logging categories, each enabled from info level up.
 */
#include "platform/log/LogCategories.h"

Q_LOGGING_CATEGORY(lcServer, "tp.server", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogin, "tp.login", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScale, "tp.scale", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "tp.app", QtInfoMsg)
