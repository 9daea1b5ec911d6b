// Resource strings and stored settings.
#include "settings.h"

#include "config/resource.h"
#include "pellmar/saver_settings.h"

Strings SaverStrings;
Settings SaverSettings;

void LoadSaverStrings(HINSTANCE module) {
  LoadStringA(module, IDS_PROFILE_FILE, SaverStrings.ProfileFileName, sizeof SaverStrings.ProfileFileName);
  LoadStringA(module, IDS_PROFILE_SECTION, SaverStrings.ProfileSection, sizeof SaverStrings.ProfileSection);
}

void ReadSaverSettings() {
  const char* section = SaverStrings.ProfileSection;
  const char* file = SaverStrings.ProfileFileName;
  SaverSettings.ShowTime = static_cast<WORD>(GetPrivateProfileIntA(section, "ShowTime", 10, file));
  SaverSettings.Effect = static_cast<int>(GetPrivateProfileIntA(section, "Effect", 1, file));
  GetPrivateProfileStringA(section, "Path", "", SaverSettings.Path, sizeof SaverSettings.Path,
                           file);
  GetPrivateProfileStringA(section, "Album", SaverDefaultAlbum, SaverSettings.Album,
                           sizeof SaverSettings.Album, file);
}

void WriteSettingInt(LPCSTR section, LPCSTR key, UINT value) {
  char text[40];
  wsprintfA(text, "%u", value);
  WritePrivateProfileStringA(section, key, text, SaverStrings.ProfileFileName);
}
