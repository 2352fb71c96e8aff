#pragma once

#include <string>

// A library of the example application, loaded from the application's folder.
std::string make_greeting(const std::string& name);
