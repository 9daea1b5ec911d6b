#include "prompts.h"

#include <shobjidl.h>

#include <string>

#include "pellmar/picture_types.h"
#include "text/ascii.h"
#include "win/scoped_handles.h"

namespace albummaker {
namespace {

constexpr wchar_t Title[] = L"Pellmar Albums";

const std::wstring& PicturePatterns() {
  static const std::wstring patterns = PictureEndings(L"*", L";");
  return patterns;
}

void SetStartFolder(IFileDialog* dialog, const std::wstring& folder) {
  if (folder.empty()) return;
  win::ComPtr<IShellItem> item;
  if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(item.out()))))
    dialog->SetFolder(item.get());
}

std::wstring PathOf(IShellItem* item) {
  std::wstring path;
  wchar_t* name = nullptr;
  if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
    path = name;
    CoTaskMemFree(name);
  }
  return path;
}

std::vector<std::wstring> ChoosePictures(HWND owner, const std::wstring& startFolder, const std::wstring& title) {
  std::vector<std::wstring> paths;
  win::ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.out()))))
    return paths;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM);
  const COMDLG_FILTERSPEC filters[] = {
      {L"Pictures the screen saver shows", PicturePatterns().c_str()},
      {L"All files", L"*.*"},
  };
  dialog->SetFileTypes(ARRAYSIZE(filters), filters);
  dialog->SetTitle(title.c_str());
  SetStartFolder(dialog.get(), startFolder);
  if (FAILED(dialog->Show(owner))) return paths;
  win::ComPtr<IShellItemArray> items;
  if (FAILED(dialog->GetResults(items.out()))) return paths;
  DWORD count = 0;
  items->GetCount(&count);
  for (DWORD i = 0; i < count; ++i) {
    win::ComPtr<IShellItem> item;
    if (SUCCEEDED(items->GetItemAt(i, item.out()))) {
      std::wstring path = PathOf(item.get());
      if (!path.empty()) paths.push_back(std::move(path));
    }
  }
  return paths;
}

std::wstring ChooseFolder(HWND owner, const std::wstring& title) {
  win::ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.out()))))
    return {};
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(title.c_str());
  if (FAILED(dialog->Show(owner))) return {};
  win::ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return {};
  return PathOf(item.get());
}

int Ask(HWND owner, const std::wstring& text, UINT flags) { return MessageBoxW(owner, text.c_str(), Title, flags); }

}  // namespace

std::wstring PictureEndings(const wchar_t* before, const wchar_t* separator) {
  std::wstring list;
  auto add = [&](const char* ending) {
    if (!list.empty()) list += separator;
    list += before;
    list += text::AsciiLowerWide(ending);
  };
  // The saver's own endings, then those it shows through a rendition.
  for (const PictureType& type : PictureTypes) add(type.ending);
  for (const RenditionType& type : RenditionTypes) add(type.ending);
  return list;
}

Prompts SystemPrompts() { return {ChoosePictures, ChooseFolder, Ask}; }

Prompts& CurrentPrompts() {
  static Prompts prompts = SystemPrompts();
  return prompts;
}

}  // namespace albummaker
