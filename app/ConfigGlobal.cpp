/*
 * Defines the process-wide ParamGlobal pointer, which is null until assigned.
 */
#include "app/ConfigGlobal.h"

TParamGlobal *ParamGlobal = nullptr;
