// --python: a CPython application packed with the Python adapter, a
// prebuilt application module that embeds the interpreter the archive
// carries. The packer takes the interpreter a venv was made with (--venv,
// its pyvenv.cfg), or else that of a prefix (--python-home, by default that
// of the python3 on PATH): libpython, the standard library
// with lib-dynload, and the site-packages of a venv (--venv, with the
// system's when the venv includes them), and lays them out beside the
// application's own files:
//
//   onefile-python.so      the adapter (first entry)
//   onefile-python.cfg     "script=main.py" or "module=package", "version=3.X"
//   libpython3.X.so.1.0    the interpreter
//   python/lib/python3.X/  the standard library, lib-dynload inside; not
//                          its tests, static libraries, pip's installer,
//                          IDLE and Tk
//   python/site-packages/  the venv's packages, then the system's
//   ...                    APP_DIR's files at the top
#pragma once

#include <filesystem>

#include "packer/options.h"

// Builds that layout of links in work_dir/stage and returns its path;
// throws PackError for what cannot be packed (no interpreter, another
// version than the adapter's, names APP_DIR may not use).
std::filesystem::path stage_python_application(const PackOptions& options,
                                               const std::filesystem::path& launcher_directory,
                                               const std::filesystem::path& work_dir);

// The adapter's archive name.
inline constexpr char python_adapter_name[] = "onefile-python.so";
