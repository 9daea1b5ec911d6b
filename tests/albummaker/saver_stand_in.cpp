// Stands in for the installed screen saver when the album maker's window test
// presses Play: records its command line and the album the saver's settings
// name while it runs, in %TEMP%\pellmar_saver_stand_in.txt, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  char album[MAX_PATH] = "";
  GetPrivateProfileStringA("ScreenSaver.Pellmar Slide Show", "Album", "", album, MAX_PATH, "control.ini");
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + "pellmar_saver_stand_in.txt";
  FILE* record = std::fopen(path.c_str(), "wb");
  if (!record) return 1;
  std::fprintf(record, "%s\n%s\n", GetCommandLineA(), album);
  std::fclose(record);
  return 0;
}
