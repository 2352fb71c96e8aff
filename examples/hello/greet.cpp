/*
 * Builds the example library's greeting by wrapping the name in fixed text.
 */
#include "greet.h"

std::string make_greeting(const std::string& name) { return "Hello, " + name + "!"; }
