/*
 * Defines the lcPrinting logging category, named "tp.printing".
 */
#include "printing/PrintingLog.h"

Q_LOGGING_CATEGORY(lcPrinting, "tp.printing")
