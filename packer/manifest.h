#pragma once

#include <string>

// The application manifest: one line of UTF-8 without an XML declaration;
// Windows Vista to 10 supported, long paths, common controls 6, asInvoker.
std::string make_manifest(const std::string& application_name);

// A name the manifest's assembly identity accepts, made from any text.
std::string make_assembly_name(const std::string& text);
