/* The Python adapter for Linux: the application module that embeds the
 * CPython the archive carries and runs the application's script or module.
 *
 * Layout below the folder, as the packer lays it out: the application's own
 * files at the top, libpython beside this adapter, the standard library in
 * python/lib/python3.X (with lib-dynload), the site-packages in
 * python/site-packages, and the config (adapter_config.h) naming the entry.
 *
 * The interpreter starts isolated: no PYTHON* variables, no user site, its
 * path only the carried places (the top folder first). sys.argv is the
 * user's arguments after the script's path.
 *
 * sys.executable is python/bin/python3 in the run's folder, a link to the
 * launcher: started through it (by subprocess or multiprocessing's spawn)
 * the launcher is a Python interpreter with python's own command line (-c,
 * -m, a script, its flags). The adapter names the link in
 * VARNEK_PYTHON_EXECUTABLE; a start whose argv[0] is that link is python,
 * any other start of the launcher (by its path, by its name from a shell
 * the application opened) is the application. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../adapter_config.h"
#include "../linux_adapter.h"
#include "onefile/onefile.h"

/* The descriptor this process holds open on the run's folder (the launcher
 * keeps the folder while any process holds one), or -1 (a kept folder). */
static int folder_descriptor(const char* folder) {
  struct stat wanted;
  if (stat(folder, &wanted) != 0) return -1;
  for (int fd = 3; fd < 1024; ++fd) {
    struct stat found;
    if (fstat(fd, &found) == 0 && S_ISDIR(found.st_mode) && found.st_dev == wanted.st_dev &&
        found.st_ino == wanted.st_ino) {
      return fd;
    }
  }
  return -1;
}

/* The link python/bin/python3 to the launcher in the run's folder, made
 * anew unless it names the launcher already (a kept folder); NULL when it
 * cannot be made. Made beside and renamed over, so that a start at the same
 * moment never sees a half-made one. */
static char* interpreter_link(const char* folder, const char* launcher) {
  char* bin = joined(folder, "python/bin");
  char* link = bin != NULL ? joined(bin, "python3") : NULL;
  if (link == NULL || (mkdir(bin, 0700) != 0 && errno != EEXIST)) {
    free(bin);
    free(link);
    return NULL;
  }
  char target[4096];
  ssize_t length = readlink(link, target, sizeof target);
  if (length < 0 || (size_t)length != strlen(launcher) ||
      memcmp(target, launcher, (size_t)length) != 0) {
    char beside[4200];
    snprintf(beside, sizeof beside, "%s/.python3-%ld", bin, (long)getpid());
    unlink(beside);
    if (symlink(launcher, beside) != 0 || rename(beside, link) != 0) {
      unlink(beside);
      free(link);
      link = NULL;
    }
  }
  free(bin);
  return link;
}

/* The launcher's own file, links resolved: /proc/self/exe, else argv[0]
 * resolved, else its name in the launcher's folder; NULL when none works. */
static char* launcher_file(const char* first_argument) {
  char* own = realpath("/proc/self/exe", NULL);
  if (own != NULL) return own;
  if (strchr(first_argument, '/') != NULL) return realpath(first_argument, NULL);
  const char* directory = getenv("VARNEK_ONEFILE_DIRECTORY");
  return directory != NULL ? joined(directory, first_argument) : NULL;
}

static int fail(const char* what) {
  fprintf(stderr, "onefile-python: %s\n", what);
  return 1;
}

static int append_path(PyWideStringList* list, const char* folder, const char* relative) {
  char* path = relative[0] != 0 ? joined(folder, relative) : strdup(folder);
  wchar_t* wide = path != NULL ? Py_DecodeLocale(path, NULL) : NULL;
  free(path);
  if (wide == NULL) return 0;
  PyStatus status = PyWideStringList_Append(list, wide);
  PyMem_RawFree(wide);
  return !PyStatus_Exception(status);
}

ONEFILE_EXPORT int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path) {
  char* folder = native_of(module_path);
  char* slash = folder != NULL ? strrchr(folder, '/') : NULL;
  if (slash == NULL) return fail("cannot find its own folder");
  *slash = 0;
  char* text = read_file_beside(folder, ONEFILE_PYTHON_CONFIG_NAME);
  if (text == NULL) return fail("cannot read " ONEFILE_PYTHON_CONFIG_NAME " beside the adapter");
  struct onefile_config_entry entries[] = {{ONEFILE_PYTHON_SCRIPT_KEY, NULL},
                                           {ONEFILE_PYTHON_MODULE_KEY, NULL},
                                           {ONEFILE_PYTHON_VERSION_KEY, NULL}};
  onefile_parse_config(text, entries, sizeof entries / sizeof entries[0]);
  const char* script = entries[0].value;
  const char* module = entries[1].value;
  const char* version = entries[2].value;
  if ((script == NULL && module == NULL) || version == NULL) {
    return fail(ONEFILE_PYTHON_CONFIG_NAME " names no entry");
  }

  char** arguments = calloc((size_t)argc + 1, sizeof *arguments);
  if (arguments == NULL) return fail("out of memory");
  for (int32_t i = 0; i < argc; ++i) {
    arguments[i] = native_of(argv[i]);
    if (arguments[i] == NULL) return fail("out of memory");
  }
  // Started through the link: in the child role directly (argv[0] is the
  // link) or as a parent that unpacked anew (the argv[0] it published).
  const char* marker = getenv("VARNEK_PYTHON_EXECUTABLE");
  const char* typed = getenv("VARNEK_ORIGINAL_ARGV0");
  int interpreter = marker != NULL && (strcmp(marker, arguments[0]) == 0 ||
                                       (typed != NULL && strcmp(marker, typed) == 0));
  // Where the link cannot be made (a read-only kept folder), the launcher
  // itself: then a start of it by that same path below this one is python.
  char* launcher = launcher_file(arguments[0]);
  char* executable = launcher != NULL ? interpreter_link(folder, launcher) : NULL;
  if (executable == NULL) executable = strdup(launcher != NULL ? launcher : arguments[0]);
  if (executable == NULL) return fail("out of memory");
  setenv("VARNEK_PYTHON_EXECUTABLE", executable, 1);
  if (interpreter) arguments[0] = executable;

  // The locale as python itself takes it: under the C locale (no LANG, as
  // in a container or cron) UTF-8 mode, so that arguments and paths are
  // text; but no PYTHON* variable counts. Started as python, its command
  // line's -X utf8 and -X dev count from the start, as they do for python.
  PyPreConfig preconfig;
  PyPreConfig_InitPythonConfig(&preconfig);
  preconfig.isolated = 1;
  preconfig.use_environment = 0;
  preconfig.parse_argv = interpreter;
  PyStatus prestatus = interpreter ? Py_PreInitializeFromBytesArgs(&preconfig, argc, arguments)
                                   : Py_PreInitialize(&preconfig);
  if (PyStatus_Exception(prestatus)) Py_ExitStatusException(prestatus);

  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.install_signal_handlers = 1;
  char* home = joined(folder, "python");
  char standard_library[64];
  snprintf(standard_library, sizeof standard_library, "python/lib/python%s", version);
  char dynload[96];
  snprintf(dynload, sizeof dynload, "%s/lib-dynload", standard_library);
  PyStatus status = PyConfig_SetBytesString(&config, &config.home, home);
  if (!PyStatus_Exception(status))
    status = PyConfig_SetBytesString(&config, &config.executable, executable);
  if (!PyStatus_Exception(status))
    status = PyConfig_SetBytesString(&config, &config.program_name, executable);
  config.module_search_paths_set = 1;
  if (!append_path(&config.module_search_paths, folder, "") ||
      !append_path(&config.module_search_paths, folder, standard_library) ||
      !append_path(&config.module_search_paths, folder, dynload)) {
    return fail("cannot set the module search path");
  }
  char* entry_path = script != NULL ? joined(folder, script) : NULL;
  if (interpreter) {
    // python's own command line: -c, -m, a script, and its flags (the
    // isolated configuration would fix -X dev, faulthandler and
    // tracemalloc at off).
    config.parse_argv = 1;
    config.dev_mode = -1;
    config.faulthandler = -1;
    config.tracemalloc = -1;
  } else {
    config.parse_argv = 0;
    if (script != NULL) {
      arguments[0] = entry_path;
      if (!PyStatus_Exception(status))
        status = PyConfig_SetBytesString(&config, &config.run_filename, entry_path);
    } else if (!PyStatus_Exception(status)) {
      status = PyConfig_SetBytesString(&config, &config.run_module, module);
    }
  }
  if (!PyStatus_Exception(status)) status = PyConfig_SetBytesArgv(&config, argc, arguments);
  // Read first: under python's -S (no site) the site-packages stay out of
  // the path, as they do for python.
  if (!PyStatus_Exception(status)) status = PyConfig_Read(&config);
  int site_import = config.site_import;
  if (!PyStatus_Exception(status) && site_import &&
      !append_path(&config.module_search_paths, folder, "python/site-packages")) {
    return fail("cannot set the module search path");
  }
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) Py_ExitStatusException(status);

  // sys._onefile_directory: the folder the application runs from, and the
  // sign that it runs packed (not sys.frozen, which would change how
  // multiprocessing starts its workers).
  PyObject* directory = PyUnicode_DecodeFSDefault(folder);
  if (directory == NULL || PySys_SetObject("_onefile_directory", directory) != 0) PyErr_Print();
  Py_XDECREF(directory);
  // sys._onefile_directory_fd: what a helper that outlives the application
  // needs to keep the folder (subprocess closes it unless it is passed on in
  // pass_fds); None where nothing holds the folder (a kept one stays).
  int held = folder_descriptor(folder);
  PyObject* descriptor = held >= 0 ? PyLong_FromLong(held) : Py_NewRef(Py_None);
  if (descriptor == NULL || PySys_SetObject("_onefile_directory_fd", descriptor) != 0)
    PyErr_Print();
  Py_XDECREF(descriptor);

  // The carried site-packages as a site folder: its .pth files count.
  if (!site_import) return Py_RunMain();
  char* site_packages = joined(folder, "python/site-packages");
  PyObject* site = PyImport_ImportModule("site");
  PyObject* path = site_packages != NULL ? PyUnicode_DecodeFSDefault(site_packages) : NULL;
  PyObject* added =
      site != NULL && path != NULL ? PyObject_CallMethod(site, "addsitedir", "O", path) : NULL;
  if (added == NULL) PyErr_Print();
  Py_XDECREF(added);
  Py_XDECREF(path);
  Py_XDECREF(site);
  return Py_RunMain();
}
