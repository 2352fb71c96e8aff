#pragma once

#include <string>

#ifdef _WIN32
#ifdef GREET_BUILDING
#define GREET_API __declspec(dllexport)
#else
#define GREET_API __declspec(dllimport)
#endif
#else
#define GREET_API __attribute__((visibility("default")))
#endif

// A library of the example application, loaded from the application's folder.
GREET_API std::string make_greeting(const std::string& name);
