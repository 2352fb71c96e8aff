/*
 * Builds the Windows application manifest as one XML string: the caller's name goes into the
 * assembly identity, one supportedOS element is written per compatibility id, and the fixed
 * settings follow. make_assembly_name turns arbitrary text into a name made only of letters,
 * digits, dots, hyphens and underscores, as the header says the identity accepts.
 */
#include "packer/manifest.h"

#include <cctype>

std::string make_manifest(const std::string& application_name) {
  static const char* const supported_systems[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and later
  };
  // application_name is spliced in verbatim, with no escaping, so it must hold no quote or angle
  // bracket; make_assembly_name's output never does.
  std::string text =
      "<ns0:assembly xmlns:ns0=\"urn:schemas-microsoft-com:asm.v1\" "
      "xmlns:ns1=\"urn:schemas-microsoft-com:compatibility.v1\" "
      "xmlns:ns2=\"urn:schemas-microsoft-com:asm.v3\" "
      "xmlns:ns3=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\" manifestVersion=\"1.0\">"
      "<ns0:assemblyIdentity type=\"win32\" name=\"" +
      application_name +
      "\" version=\"1.0.0.0\" />"
      "<ns1:compatibility><ns1:application>";
  // The ids are written in the array's order, one self-closed element each.
  for (const char* id : supported_systems)
    text += std::string("<ns1:supportedOS Id=\"") + id + "\" />";
  text +=
      "</ns1:application></ns1:compatibility>"
      "<ns2:application><ns2:windowsSettings><ns3:longPathAware>true</ns3:longPathAware>"
      "</ns2:windowsSettings></ns2:application>"
      "<ns0:dependency><ns0:dependentAssembly><ns0:assemblyIdentity type=\"win32\" "
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
      "publicKeyToken=\"6595b64144ccf1df\" language=\"*\" "
      "/></ns0:dependentAssembly></ns0:dependency>"
      "<ns2:trustInfo><ns2:security><ns2:requestedPrivileges>"
      "<ns2:requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\" />"
      "</ns2:requestedPrivileges></ns2:security></ns2:trustInfo></ns0:assembly>";
  return text;
}

std::string make_assembly_name(const std::string& text) {
  std::string name;
  for (unsigned char c : text) {
    // Works byte by byte, so each byte of a multibyte UTF-8 character becomes its own dot: "Café"
    // gives "Caf..". The unsigned char keeps std::isalnum defined for bytes above 127.
    name += (std::isalnum(c) || c == '.' || c == '-' || c == '_') ? static_cast<char>(c) : '.';
  }
  // Only empty input falls back: text of nothing but replaced characters, such as "  ", still
  // yields "..".
  return name.empty() ? "Application" : name;
}
