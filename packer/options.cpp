/*
 * Turns the packer's command-line words into PackOptions. parse_pack_options walks the arguments
 * once, taking each option's value through a lambda that advances the index, and checks numbers,
 * versions and the unpack template as they arrive. After the walk it checks what depends on the
 * whole set: exactly one of --module, --exec and --python, and options valid for only one target.
 * It then fills in defaults (mtime from SOURCE_DATE_EPOCH, product from the entry's stem) and
 * checks company and product as template levels last, since that check needs the final target,
 * unpack_dir and derived product.
 */
#include "packer/options.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "base/limits.h"
#include "packer/pack_error.h"
#include "paths/template_kind.h"
#include "payload/entry_name.h"
#include "platform/unicode.h"

namespace {

// Two passes: a null buffer asks for the length in units, then the second call gets length + 1 so
// its terminator lands in the string's own end slot.
std::u16string wide_of(const std::string& text) {
  size_t length = convert_utf8_to_utf16(text.c_str(), nullptr, 0);
  std::u16string wide(length, u'\0');
  convert_utf8_to_utf16(text.c_str(), wide.data(), length + 1);
  return wide;
}

// std::from_chars takes no sign '+' or blanks, and the end check rejects a partial parse such as
// "12abc"; both bounds are inclusive.
int parse_number(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw PackError(option + " takes a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

bool is_four_part_version(const std::string& text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string part =
        text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    int value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value < 0 ||
        value > 65535) {
      return false;
    }
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Every key known and closed: the launcher would otherwise end every run
// with "couldn't runtime expand spec".
void check_unpack_template(const std::string& text) {
  if (text.empty()) throw PackError("--unpack-dir needs a template");
  std::u16string wide = wide_of(text);
  size_t open = std::u16string::npos;
  // A '{' resets the open position, so in "{a{PRODUCT}" only "PRODUCT" is checked; a '}' with no
  // open brace is plain text.
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == u'{') {
      open = i;
    } else if (wide[i] == u'}' && open != std::u16string::npos) {
      if (!is_known_template_key(wide.data() + open + 1, wide.data() + i)) {
        throw PackError("--unpack-dir: unknown key in '" + text + "'");
      }
      open = std::u16string::npos;
    }
  }
  if (open != std::u16string::npos) {
    throw PackError("--unpack-dir: a key is not closed in '" + text + "'");
  }
  // The text outside the keys alone must leave room in the launcher's path
  // buffer (4096 units, its end included); otherwise every run would end.
  size_t literal = wide.size();
  // Each brace span, braces included, is subtracted: "C:\{PRODUCT}\x" is 14 units, less 9 for
  // "{PRODUCT}", leaving 5.
  for (size_t start = wide.find(u'{'); start != std::u16string::npos;
       start = wide.find(u'{', start + 1)) {
    literal -= wide.find(u'}', start) - start + 1;
  }
  // One unit of path_capacity is kept for the terminator.
  constexpr size_t path_units = path_capacity - 1;
  if (literal > path_units) {
    throw PackError("--unpack-dir: the template's text alone is " + std::to_string(literal) +
                    " UTF-16 units long; a folder's path takes at most " +
                    std::to_string(path_units));
  }
}

// Whether the template names the key, in any case, as the launcher reads it.
bool template_uses(const std::string& text, const char* key) {
  std::string folded = text;
  for (char& c : folded) {
    // Only ASCII letters are folded, so keys are passed in upper case.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return folded.find(std::string("{") + key + "}") != std::string::npos;
}

// A value the template puts into the folder's path stays one plain level
// there: no separator, ".", "..", device name, character the target cannot
// hold, or trailing dot or blank. "..\..\x" would otherwise move the folder,
// "Acme/Sub" make two levels, and "CON" pack and then fail every run.
void check_template_value(const PackOptions& options, const char* option, const char* key,
                          const std::string& value) {
  // A value the template does not use is not checked at all.
  if (!template_uses(options.unpack_dir, key)) return;
  std::u16string wide = wide_of(value);
  // Callers run this only after the target has been checked to be linux or windows.
  os::System system = options.target == "windows" ? os::System::windows : os::System::linux;
  // A backslash is refused for either target, on top of what is_safe_entry_name refuses.
  if (wide.find(u'\\') != std::u16string::npos || !is_safe_entry_name(wide.c_str(), system)) {
    throw PackError(std::string(option) + " '" + value + "' is not one plain folder name for " +
                    options.target + ", and --unpack-dir uses it as a level ({" + key + "})");
  }
}

}  // namespace

int64_t parse_epoch_seconds(const std::string& source, const std::string& text) {
  // Nanoseconds since 1970 must fit into 64 bits: up to the year 2262.
  constexpr int64_t latest = INT64_MAX / 1000000000;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > latest) {
    throw PackError(source + " takes seconds since 1970 (0 to " + std::to_string(latest) +
                    "), not '" + text + "'");
  }
  return value;
}

// -h or --help returns at once, leaving later words unread and the checks below unrun.
PackOptions parse_pack_options(const std::vector<std::string>& arguments, bool* help) {
  PackOptions options;
  bool have_app_dir = false;
  *help = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Advancing i here keeps the value from being read as the next option; an option at the end
    // throws instead.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw PackError(argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "-h" || argument == "--help") {
      *help = true;
      return options;
    } else if (argument == "--module") {
      options.module = value();
    } else if (argument == "--exec") {
      options.exec = value();
    } else if (argument == "--python") {
      std::string entry = value();
      // "--python -m pkg" takes two values and names a module; any other first value is a script.
      if (entry == "-m") {
        options.python_module = value();
      } else {
        options.python_script = entry;
      }
    } else if (argument == "--python-home") {
      options.python_home = value();
    } else if (argument == "--venv") {
      options.venv = value();
    } else if (argument == "-o" || argument == "--output") {
      options.output = value();
    } else if (argument == "--level") {
      options.level = parse_number(argument, value(), 1, 22);
    } else if (argument == "--threads") {
      options.threads = static_cast<unsigned>(parse_number(argument, value(), 1, 256));
    } else if (argument == "--window-log") {
      options.window_log = parse_number(argument, value(), 10, 27);
    } else if (argument == "--compress-start") {
      // Takes no value: its presence alone clears raw_start.
      options.raw_start = false;
    } else if (argument == "--target") {
      options.target = value();
    } else if (argument == "--company") {
      options.company = value();
    } else if (argument == "--product") {
      options.product = value();
    } else if (argument == "--version") {
      options.version = value();
      if (!is_four_part_version(options.version)) {
        throw PackError("--version takes four dotted numbers such as 1.0.50.0, not '" +
                        options.version + "'");
      }
    } else if (argument == "--mtime") {
      options.mtime = parse_epoch_seconds(argument, value());
    } else if (argument == "--lib-dir") {
      options.library_folders.push_back(value());
    } else if (argument == "--include-lib" || argument == "--exclude-lib") {
      // Include and exclude rules share one list, kept in command-line order.
      options.library_rules.push_back({value(), argument == "--include-lib"});
    } else if (argument == "--allow-missing") {
      options.allow_missing = true;
    } else if (argument == "--dll-path") {
      options.dll_folders.push_back(value());
    } else if (argument == "--no-module-check") {
      options.check_module = false;
    } else if (argument == "--write-payload") {
      options.payload_copy = value();
    } else if (argument == "--description") {
      options.description = value();
    } else if (argument == "--icon") {
      options.icon = value();
    } else if (argument == "--name") {
      options.name = value();
    } else if (argument == "--unpack-dir") {
      options.unpack_dir = value();
      // Checked at once so the error names the template before other options are looked at.
      check_unpack_template(options.unpack_dir);
    } else if (argument == "--quiet" || argument == "-q") {
      options.quiet = true;
    } else if (!argument.empty() && argument[0] == '-') {
      throw PackError("unknown option '" + argument + "'");
    } else if (!have_app_dir) {
      options.app_dir = argument;
      have_app_dir = true;
    } else {
      throw PackError("more than one APP_DIR given ('" + argument + "')");
    }
  }
  if (!have_app_dir) throw PackError("no APP_DIR given");
  bool python = !options.python_script.empty() || !options.python_module.empty();
  // Each bool counts as 0 or 1, so any two of the three entries throw.
  if (int{!options.module.empty()} + int{!options.exec.empty()} + int{python} > 1) {
    throw PackError(
        "--module, --exec and --python exclude each other: the module runs the "
        "application, or an adapter runs the program or the Python application");
  }
  if (options.module.empty() && options.exec.empty() && !python) {
    throw PackError(
        "no --module given (or --exec for a program, --python for a Python "
        "application)");
  }
  if (python && options.target != "linux") {
    throw PackError("--python packs for --target linux only, for now");
  }
  if (!python && (!options.python_home.empty() || !options.venv.empty())) {
    throw PackError("--python-home and --venv apply to --python only");
  }
  if (options.output.empty()) throw PackError("no -o OUTPUT given");
  if (options.target != "linux" && options.target != "windows") {
    throw PackError("unknown --target '" + options.target + "' (linux or windows)");
  }
  if (options.target == "windows" && !options.library_folders.empty()) {
    throw PackError(
        "--lib-dir applies to --target linux only: Windows searches the module's "
        "folder and the extraction folder");
  }
  if (options.target == "linux" && !options.dll_folders.empty()) {
    throw PackError(
        "--dll-path applies to --target windows only: for Linux the packer "
        "searches as the loader does (LD_LIBRARY_PATH, the cache, the system's folders)");
  }
  if (options.target == "linux") {
    // Each option given with a linux target is refused with the same explanation.
    for (const auto& [option, given] : {std::pair{"--icon", !options.icon.empty()},
                                        std::pair{"--description", !options.description.empty()},
                                        std::pair{"--name", !options.name.empty()}}) {
      if (given) {
        throw PackError(std::string(option) +
                        " applies to --target windows only: a Linux executable carries no "
                        "icon, description or manifest");
      }
    }
  }
  if (!options.mtime) {
    // An unset or empty SOURCE_DATE_EPOCH changes nothing, and it is read only when the command
    // line left mtime unset.
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr && epoch[0] != 0)
      options.mtime = parse_epoch_seconds("SOURCE_DATE_EPOCH", epoch);
  }
  if (options.product.empty()) {
    // --exec wins over --python, which wins over --module. The stem drops the last dotted part:
    // "bin/tool.sh" gives "tool", and the module "pkg.main" gives "pkg".
    std::string entry = !options.exec.empty()            ? options.exec
                        : !options.python_script.empty() ? options.python_script
                        : !options.python_module.empty() ? options.python_module
                                                         : options.module;
    options.product = std::filesystem::path(entry).stem().string();
  }
  // Run after the product default is filled in, so a derived product is checked as well.
  check_template_value(options, "--company", "COMPANY", options.company);
  check_template_value(options, "--product", "PRODUCT", options.product);
  // An output named "app" becomes "app.exe"; a name that already ends in ".exe" is kept.
  if (options.target == "windows" && options.output.extension() != ".exe") {
    options.output += ".exe";
  }
  return options;
}
