#pragma once

#include <QLoggingCategory>

// Logging categories shared across layers. Each logs at info level and above by default; a
// technician raises one to debug with a rule in the settings file ([log] regras=tp.scale.debug=true).
// Printing keeps its own category, "tp.printing" (printing/PrintingLog.h).
Q_DECLARE_LOGGING_CATEGORY(lcServer) // "tp.server": every remote call, its duration, status and outcome
Q_DECLARE_LOGGING_CATEGORY(lcLogin) // "tp.login": login attempts and the precise reason a login failed
Q_DECLARE_LOGGING_CATEGORY(lcScale) // "tp.scale": scale link open, close and errors, raw frames at debug
Q_DECLARE_LOGGING_CATEGORY(lcApp) // "tp.app": start, stop and every error shown to the operator
