// A test helper, the control of the planted-DLL tests: loads each DLL named
// on its command line by name alone (LoadLibraryW("<name>.dll")), with the
// search that Windows uses by default, so that a planted DLL beside it (or
// in its working folder) is loaded whenever that search reaches it. What a
// planted marker DLL then records shows which names a planted DLL can take
// at all; wine substitutes its own copy for many names whatever lies there.
//
// usage: dll_search_control NAME...
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = std::wstring(argv[i]) + L".dll";
    LoadLibraryW(name.c_str());
  }
  return 0;
}
