// Custom actions of the x86 package: on 64-bit Windows they write the
// settings mapping of "control.ini" and the album folder's Path into the
// 64-bit registry view too, and remove them again.
//
// The package itself writes both into the 32-bit view, where its own rows
// land. The profile functions of a 32-bit process under Wine 8 read the
// mapping from the 64-bit view only, and resolve its "SYS:" value in their
// own view (README, "32-bit on 64-bit Windows"); with the mapping in both
// views the 32-bit saver finds its settings wherever the system looks, and a
// 64-bit saver beside it, which then reads the same mapping, finds the same
// Path in its own view.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

namespace {

// The same keys and values as the package's SettingsMapping component.
const char MappingKey[] =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\control.ini\\ScreenSaver.Pellmar Slide Show";
const char MappingToUser[] = "USR:Software\\Pellmar\\Pellmar Slide Show";
const char MappingOfPath[] = "SYS:Pellmar\\Pellmar Slide Show";
const char ProductKey[] = "Software\\Pellmar\\Pellmar Slide Show";
const char VendorKey[] = "Software\\Pellmar";
constexpr REGSAM View64 = KEY_WOW64_64KEY;

bool SetString(const char* key, const char* name, const char* value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | View64, nullptr, &opened,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG result = RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                     static_cast<DWORD>(lstrlenA(value) + 1));
  RegCloseKey(opened);
  return result == ERROR_SUCCESS;
}

void DeleteValue(const char* key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE | View64, &opened) != ERROR_SUCCESS) return;
  RegDeleteValueA(opened, name);
  RegCloseKey(opened);
}

// Removes a key that holds no values and no subkeys.
void DeleteKeyIfEmpty(const char* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | View64, &opened) != ERROR_SUCCESS) return;
  DWORD subkeys = 1, values = 1;
  const LONG result = RegQueryInfoKeyA(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                       nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(opened);
  if (result == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, View64, 0);
}

// Only a 32-bit process on 64-bit Windows has a second view.
bool OnWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace

// Deferred; CustomActionData is the album folder ([ALBUMDIR]).
extern "C" UINT __stdcall WriteSettingsView64(MSIHANDLE install) {
  if (!OnWow64()) return ERROR_SUCCESS;
  char folder[1024] = "";
  DWORD size = sizeof folder;
  if (MsiGetPropertyA(install, "CustomActionData", folder, &size) != ERROR_SUCCESS || !folder[0]) {
    return ERROR_INSTALL_FAILURE;
  }
  const bool written = SetString(MappingKey, nullptr, MappingToUser) && SetString(MappingKey, "Path", MappingOfPath) &&
                       SetString(ProductKey, "Path", folder);
  return written ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// Deferred, and the rollback of the write: removes what the write put there
// and the keys that are left empty.
extern "C" UINT __stdcall RemoveSettingsView64(MSIHANDLE) {
  if (!OnWow64()) return ERROR_SUCCESS;
  DeleteValue(MappingKey, nullptr);
  DeleteValue(MappingKey, "Path");
  DeleteKeyIfEmpty(MappingKey);
  DeleteValue(ProductKey, "Path");
  DeleteKeyIfEmpty(ProductKey);
  DeleteKeyIfEmpty(VendorKey);
  return ERROR_SUCCESS;
}
