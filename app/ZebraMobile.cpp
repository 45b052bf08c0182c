/*
 * Defines the shared scanner-trigger pointer, which starts out null.
 */
#include "app/ZebraMobile.h"

TZebraMobile *ZebraMobile = nullptr;
