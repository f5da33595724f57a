#include "check/pin_names.h"

const char* function_name(PinFunc func)
{
    switch (func) {
    case FUNC_INPUT: return "input";
    case FUNC_OUTPUT: return "output";
    case FUNC_ALT0: return "ALT0";
    case FUNC_ALT1: return "ALT1";
    case FUNC_ALT2: return "ALT2";
    case FUNC_ALT3: return "ALT3";
    case FUNC_ALT4: return "ALT4";
    case FUNC_ALT5: return "ALT5";
    }
    return "none";
}
