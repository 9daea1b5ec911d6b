// Every question the album maker asks the user goes through here: the
// system's file dialog, its folder picker and message boxes. The tests
// answer in their place.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace albummaker {

struct Prompts {
  // Picture files chosen in the system's file dialog (several at once); empty when cancelled.
  std::function<std::vector<std::wstring>(HWND owner, const std::wstring& startFolder, const std::wstring& title)>
      choosePictures;
  // A folder chosen in the system's folder picker; empty when cancelled.
  std::function<std::wstring(HWND owner, const std::wstring& title)> chooseFolder;
  // A message box: the MessageBox flags and result codes.
  std::function<int(HWND owner, const std::wstring& text, UINT flags)> ask;
};

// The prompts in use; the system's own unless a test replaced them.
Prompts& CurrentPrompts();

// The endings the saver shows, in lower case, each after `before`:
// PictureEndings(L"*", L";") is "*.bmp;*.tif;...".
std::wstring PictureEndings(const wchar_t* before, const wchar_t* separator);

// The system's own: IFileOpenDialog for files and folders, MessageBoxW.
Prompts SystemPrompts();

}  // namespace albummaker
