/*
 * The process-wide working context, null until something assigns it.
 */
#include "production/ParamGlobal.h"

TParamGlobal *ParamGlobal = nullptr;
