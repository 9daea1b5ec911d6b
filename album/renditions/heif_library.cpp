// libheif.dll from the program folder, by full path, never from the search path.
#include "heif_library.h"

#include <windows.h>

#include <string>
#include <vector>

namespace renditions {
namespace {

std::wstring FolderOfPath(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The program folder (where "Lumivar.ini" says the album maker and the image
// loader are), then the album library's own folder.
std::vector<std::wstring> Folders() {
  std::vector<std::wstring> folders;
  wchar_t program[MAX_PATH] = L"";
  if (GetPrivateProfileStringW(L"User", L"AppName", L"", program, MAX_PATH, L"Lumivar.ini") > 0)
    folders.push_back(FolderOfPath(program));
  HMODULE self = nullptr;
  wchar_t own[MAX_PATH] = L"";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&Folders), &self) &&
      GetModuleFileNameW(self, own, MAX_PATH) > 0)
    folders.push_back(FolderOfPath(own));
  return folders;
}

template <typename Proc>
bool Bind(HMODULE module, Proc& proc, const char* name) {
  proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return proc != nullptr;
}

// Its own dependencies only from its own folder and the system's. It stays
// loaded for the life of the process: unloading it from a library's own
// unloading is not safe.
HeifEntries Load() {
  HeifEntries entries;
  HMODULE module = nullptr;
  for (const std::wstring& folder : Folders()) {
    if (folder.empty()) continue;
    const std::wstring path = folder + L"\\libheif.dll";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module) break;
  }
  if (!module) return entries;
  bool all = true;
#define PELLMAR_HEIF_BIND(name) all = Bind(module, entries.name, #name) && all;
  PELLMAR_HEIF_ENTRIES(PELLMAR_HEIF_BIND)
#undef PELLMAR_HEIF_BIND
  if (!all) {  // another library of that name: not used
    FreeLibrary(module);
    return HeifEntries();
  }
  entries.loaded = true;
  return entries;
}

}  // namespace

const HeifEntries& HeifLibrary() {
  static const HeifEntries entries = Load();
  return entries;
}

}  // namespace renditions
