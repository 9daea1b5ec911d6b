#include "main_window.h"

#include <commctrl.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

#include "text/path.h"
#include "album_folder.h"
#include "album_scan.h"
#include "model/album_document.h"
#include "win/file_io.h"
#include "pellmar/saver_libraries.h"
#include "prompts.h"
#include "resource.h"
#include "show_settings_pane.h"
#include "album_list_pane.h"
#include "entry_pane.h"
#include "picture_pane.h"
#include "preview_pane.h"
#include "win/scoped_handles.h"
#include "thumbnail_cache.h"
#include "thumbnails/background_queue.h"
#include "thumbnails/thumbnail.h"
#include "win/ansi_text.h"
#include "win/window.h"
#include "window_support.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace albummaker {
namespace {

constexpr wchar_t ClassName[] = L"PellmarAlbumsWindow";
constexpr wchar_t ProgramName[] = L"Pellmar Albums";

// Messages the workers post back; lParam owns a heap object.
constexpr UINT WM_THUMBNAIL_READY = WM_APP + 1;
constexpr UINT WM_SCAN_READY = WM_APP + 2;
constexpr UINT WM_SUMMARY_READY = WM_APP + 3;
constexpr UINT WM_SAVER_ENDED = WM_APP + 4;
constexpr UINT WM_START = WM_APP + 5;

constexpr int PreviewsPerAlbum = 3;
constexpr int PictureSide96 = 96;   // thumbnail side at 96 dpi
constexpr int PreviewSide96 = 32;   // album-list preview side at 96 dpi
// Thumbnails kept for the session: a budget in bytes, smaller where the
// address space is.
constexpr size_t CacheBudget = sizeof(void*) == 8 ? size_t{192} << 20 : size_t{48} << 20;

enum class ThumbnailTarget { Pictures, Albums };

struct ThumbnailResult {
  ThumbnailTarget target;
  uint64_t generation;
  std::wstring key;
  ThumbnailPixels pixels;
};

struct ScanResult {
  uint64_t generation;
  AlbumScan scan;
};

struct SummaryResult {
  uint64_t generation;
  std::wstring name;
  bool readable;
  size_t pictures;
  std::vector<std::wstring> preview;
};

// Posts a result to the window; the result goes when the window is gone.
template <typename Result>
void PostResult(HWND window, UINT message, std::unique_ptr<Result> result) {
  if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(result.get()))) result.release();
}

std::wstring DecodeAnsi(std::string_view bytes) { return win::WideFromAnsi(bytes); }

std::wstring ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"";
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  if (message.empty()) message = L"Error " + std::to_wstring(error) + L".";
  return message;
}

// The words for an error of the saver's settings about `what` ("the album "Trip"").
std::wstring SaverSettingsProblem(DWORD error, const std::wstring& what) {
  if (error == SaverCannotName)
    return L"The screen saver cannot use " + what + L": its name is too long or has characters the system's code page "
           L"lacks. Rename it and try again.";
  return L"The screen saver's settings could not be written: " + ErrorText(error);
}

std::wstring WithoutEnding(const std::wstring& name) {
  return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

struct Button {
  HWND window;
  int command;
  const wchar_t* text;
  int width = 0;  // measured in the window's font, again when the dpi changes
};

class MainWindow : public win::Window {
 public:
  MainWindow(HINSTANCE instance, std::wstring imageLoaderFolder)
      : instance_(instance), imageLoaderFolder_(imageLoaderFolder), imageLoader_(std::move(imageLoaderFolder)) {}

  static MainWindow* Of(HWND window) { return static_cast<MainWindow*>(FromHandle(window)); }

  HACCEL accelerators() const { return accelerators_; }
  bool Idle() const { return pictureWork_.Idle() && albumWork_.Idle() && scanWork_.Idle(); }
  const std::wstring& albumPath() const { return albumPath_; }
  bool EditingLabel() const {
    return albumList_.Editing();
  }

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Destroyed() override { delete this; }  // stops the workers first
  bool OnCreate();
  void OnStart();
  void OnSize();
  void OnCommand(int command, int code, HWND control);
  LRESULT OnNotify(NMHDR* header);
  void OnDpiChanged(UINT dpi, const RECT* suggested);
  void OnActivate(bool active);
  void OnInitMenuPopup(HMENU menu);
  bool OnClose();
  void OnDestroy();
  void OnThumbnailReady(std::unique_ptr<ThumbnailResult> result);
  void OnScanReady(std::unique_ptr<ScanResult> result);
  void OnSummaryReady(std::unique_ptr<SummaryResult> result);
  void OnSaverEnded(HANDLE process);

  // Looks.
  HWND AddChild(const wchar_t* className, const wchar_t* text, DWORD style, int id, DWORD exStyle = 0);
  void ApplyDpi();
  int ButtonWidth(const wchar_t* text) const;
  int S(int value) const { return Scaled(value, dpi_); }
  uint32_t PictureSide() const { return static_cast<uint32_t>(S(PictureSide96)); }
  uint32_t PreviewSide() const { return static_cast<uint32_t>(S(PreviewSide96)); }
  void SetStatus(const std::wstring& text);
  void UpdateTitle();
  void UpdateControls();

  // The album folder and its albums.
  void EnsureAlbumFolder();
  void RefreshAlbums(const std::wstring& select);
  int AlbumRow(const std::wstring& name) const;
  std::wstring AlbumPathOf(int row) const { return folder_ + albums_[row].name; }
  int SelectedAlbum() const { return albumList_.Selected(); }
  void SelectAlbum(int row) { albumList_.Select(row); }
  void NewAlbum();
  void RenameAlbum();
  bool FinishRename(const std::wstring& oldName, const wchar_t* text);
  void DuplicateAlbum();
  void OpenToName(const std::wstring& name);
  void DeleteAlbum();
  void UseForSaver();
  void Play();

  // The open album.
  void OpenAlbum(int row);
  void CloseAlbum();
  bool ReloadFromDisk();
  bool ConfirmLeave();
  bool Save();
  bool SaveFirst(const wchar_t* why);
  void EntriesChanged(const std::vector<size_t>& select);
  std::vector<size_t> SelectedEntries() const;
  void AddPictures();
  void AddFolder(bool subfolders);
  void RemoveEntries();
  void MoveSelected(int step);
  void MoveSelectedBefore(size_t before);
  void SetOrder(albums::AlbumOrder order);
  void RequestScan();
  void RequestSummaries();
  void ShowView(int command);
  void UpdatePreview();

  // Thumbnails.
  void RequestThumbnail(ThumbnailTarget target, const std::wstring& path, uint32_t side);
  void DrawThumbnail(HDC dc, const RECT& box, const std::wstring& path, uint32_t side, ThumbnailTarget target);

  HINSTANCE instance_;
  HACCEL accelerators_ = nullptr;
  UINT dpi_ = 96;
  win::GdiObject<HFONT> font_;
  AlbumListPane albumList_;
  EntryPane entries_;
  PicturePane pictures_;
  PreviewPane preview_;      // in the pictures' place when chosen
  bool previewing_ = false;  // the preview is the view chosen
  HWND title_ = nullptr, status_ = nullptr;
  ShowSettingsPane settings_;
  std::vector<Button> albumButtons_, albumBottomButtons_, entryButtons_;
  Button saveButton_{};

  std::wstring folder_;  // the album folder, with its final backslash
  std::vector<AlbumSummary> albums_;
  std::wstring saverAlbum_;  // `Album` as stored
  bool selecting_ = false;   // guards album selection changes made by the program
  std::wstring renaming_;    // the file name of the album whose name is being edited

  std::wstring albumPath_;  // empty: no album open
  AlbumDocument document_;
  std::string loadedBytes_;  // the file as opened or last saved
  bool loadedExisted_ = false;
  AlbumScan scan_;
  bool scanned_ = false;

  std::wstring imageLoaderFolder_;  // also where the album library is looked for first
  ImageLoaderLibrary imageLoader_;
  BackgroundQueue pictureWork_{2000};  // thumbnails of the open album
  BackgroundQueue albumWork_{2000};    // album summaries and their previews
  BackgroundQueue scanWork_{4};        // what the open album's entries resolve to
  ThumbnailCache cache_{CacheBudget};
  // Thumbnail keys asked for and not yet back, one set per queue: a queue's
  // Cancel drops its waiting jobs, so their keys must go with them.
  std::unordered_set<std::wstring> picturePending_, albumPending_;

  SaverAlbumWhilePlaying saverAlbumWhilePlaying_;
  bool playing_ = false;
};

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate() ? 0 : -1;
    case WM_START:
      OnStart();
      return 0;
    case WM_SIZE:
      OnSize();
      // Minimized, the preview stops; back on screen, it plays again.
      if (previewing_ && (wParam == SIZE_MINIMIZED) == preview_.playing()) UpdatePreview();
      return 0;
    case WM_SHOWWINDOW:
      if (!wParam) preview_.Stop();
      return DefWindowProcW(window_, message, wParam, lParam);
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {S(640), S(420)};
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ACTIVATE:
      OnActivate(LOWORD(wParam) != WA_INACTIVE);
      return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_MOUSEMOVE:
      entries_.OnMouseMove(window_, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_LBUTTONUP:
      entries_.OnLButtonUp(window_, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_CAPTURECHANGED:
      entries_.OnCaptureChanged();
      return 0;
    case WM_THUMBNAIL_READY:
      OnThumbnailReady(std::unique_ptr<ThumbnailResult>(reinterpret_cast<ThumbnailResult*>(lParam)));
      return 0;
    case WM_SCAN_READY:
      OnScanReady(std::unique_ptr<ScanResult>(reinterpret_cast<ScanResult*>(lParam)));
      return 0;
    case WM_SUMMARY_READY:
      OnSummaryReady(std::unique_ptr<SummaryResult>(reinterpret_cast<SummaryResult*>(lParam)));
      return 0;
    case WM_SAVER_ENDED:
      OnSaverEnded(reinterpret_cast<HANDLE>(lParam));
      return 0;
    case WM_CLOSE:
      if (OnClose()) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

HWND MainWindow::AddChild(const wchar_t* className, const wchar_t* text, DWORD style, int id, DWORD exStyle) {
  return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
}

bool MainWindow::OnCreate() {
  dpi_ = DpiOf(window_);
  accelerators_ = LoadAcceleratorsW(instance_, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  // Children in tab order.
  title_ = AddChild(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, IDC_ALBUM_TITLE);
  for (auto [command, text] : {std::pair{ID_ALBUM_NEW, L"New"}, {ID_ALBUM_RENAME, L"Rename"},
                               {ID_ALBUM_DUPLICATE, L"Duplicate"}, {ID_ALBUM_DELETE, L"Delete"}})
    albumButtons_.push_back({AddChild(WC_BUTTONW, text, WS_TABSTOP | BS_PUSHBUTTON, command), command, text});
  const bool albumsMade =
      albumList_.Create(window_, instance_, &albums_, &saverAlbum_, [this](HDC dc, const RECT& box, const std::wstring& path) {
        DrawThumbnail(dc, box, path, PreviewSide(), ThumbnailTarget::Albums);
      });
  saveButton_ = {AddChild(WC_BUTTONW, L"Save", WS_TABSTOP | BS_PUSHBUTTON, ID_ALBUM_SAVE), ID_ALBUM_SAVE, L"Save"};
  for (auto [command, text] : {std::pair{ID_ALBUM_USE, L"Use for the screen saver"}, {ID_ALBUM_PLAY, L"Play"}})
    albumBottomButtons_.push_back({AddChild(WC_BUTTONW, text, WS_TABSTOP | BS_PUSHBUTTON, command), command, text});
  for (auto [command, text] :
       {std::pair{ID_ENTRY_ADD_PICTURES, L"Add pictures..."}, {ID_ENTRY_ADD_FOLDER, L"Add folder..."},
        {ID_ENTRY_ADD_FOLDER_TREE, L"Add folder and subfolders..."}, {ID_ENTRY_REMOVE, L"Remove"},
        {ID_ENTRY_UP, L"Move up"}, {ID_ENTRY_DOWN, L"Move down"}})
    entryButtons_.push_back({AddChild(WC_BUTTONW, text, WS_TABSTOP | BS_PUSHBUTTON, command), command, text});
  settings_.Create(window_, instance_);
  const bool entriesMade = entries_.Create(window_, instance_, [this](size_t before) { MoveSelectedBefore(before); });
  const bool picturesMade = pictures_.Create(window_, instance_, [this](HDC dc, const RECT& box, const std::wstring& path) {
    DrawThumbnail(dc, box, path, PictureSide(), ThumbnailTarget::Pictures);
  });
  const HWND preview = preview_.Create(window_, instance_, IDC_PREVIEW, imageLoader_, imageLoaderFolder_);
  status_ = AddChild(STATUSCLASSNAMEW, L"", SBARS_SIZEGRIP, IDC_STATUS);
  if (!albumsMade || !entriesMade || !picturesMade || !preview || !status_) return false;

  ApplyDpi();
  UpdateControls();
  PostMessageW(window_, WM_START, 0, 0);
  return true;
}

void MainWindow::ApplyDpi() {
  font_.reset(CreateMessageFont(dpi_));
  for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  for (std::vector<Button>* buttons : {&albumButtons_, &albumBottomButtons_, &entryButtons_})
    for (Button& button : *buttons) button.width = ButtonWidth(button.text);
  saveButton_.width = ButtonWidth(saveButton_.text);

  albumList_.SetLook(dpi_, static_cast<int>(PreviewSide()), PreviewsPerAlbum, font_.get());
  pictures_.SetLook(dpi_, static_cast<int>(PictureSide()), font_.get());
  entries_.SetLook(dpi_);
  picturePending_.clear();
  albumPending_.clear();
  OnSize();
}

int MainWindow::ButtonWidth(const wchar_t* text) const { return TextSize(window_, font_.get(), text).cx + S(20); }

void MainWindow::OnSize() {
  if (!status_) return;
  SendMessageW(status_, WM_SIZE, 0, 0);
  RECT client, statusRect;
  GetClientRect(window_, &client);
  GetWindowRect(status_, &statusRect);
  const int bottom = client.bottom - (statusRect.bottom - statusRect.top);
  const int margin = S(8), gap = S(6), buttonHeight = S(26);
  const int leftWidth = std::max(S(270), static_cast<int>(client.right * 0.27));
  HDWP positions = BeginDeferWindowPos(24);
  auto place = [&](HWND child, int x, int y, int w, int h) {
    positions = DeferWindowPos(positions, child, nullptr, x, y, std::max(w, 0), std::max(h, 0),
                               SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // Left: album buttons, the album list, then "Use" and "Play".
  int x = margin;
  for (const Button& button : albumButtons_) {
    place(button.window, x, margin, button.width, buttonHeight);
    x += button.width + gap;
  }
  const int listTop = margin + buttonHeight + gap;
  const int bottomRow = bottom - margin - buttonHeight;
  albumList_.Place(positions, {margin, listTop, margin + leftWidth, bottomRow - gap});
  x = margin;
  place(saveButton_.window, x, bottomRow, saveButton_.width, buttonHeight);
  x += saveButton_.width + gap;
  for (const Button& button : albumBottomButtons_) {
    place(button.window, x, bottomRow, button.width, buttonHeight);
    x += button.width + gap;
  }
  // Right: title, entry buttons with the order and Save, entries, pictures.
  const int right = margin + leftWidth + margin;
  const int rightWidth = client.right - right - margin;
  place(title_, right, margin + S(4), rightWidth, buttonHeight - S(4));
  x = right;
  for (const Button& button : entryButtons_) {
    place(button.window, x, listTop, button.width, buttonHeight);
    x += button.width + gap;
  }
  const int settingsBottom = settings_.Layout(positions, right, listTop + buttonHeight + gap, rightWidth, dpi_, font_.get());
  const int entriesTop = settingsBottom + gap;
  const int entriesHeight = std::max(S(80), (bottom - margin - entriesTop) * 35 / 100);
  entries_.Place(positions, {right, entriesTop, right + rightWidth, entriesTop + entriesHeight});
  const int picturesTop = entriesTop + entriesHeight + gap;
  pictures_.Place(positions, {right, picturesTop, right + rightWidth, bottom - margin});
  place(preview_.window(), right, picturesTop, rightWidth, bottom - margin - picturesTop);
  EndDeferWindowPos(positions);
}

void MainWindow::OnDpiChanged(UINT dpi, const RECT* suggested) {
  dpi_ = dpi ? dpi : DpiOf(window_);
  SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  ApplyDpi();
  InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::SetStatus(const std::wstring& text) {
  SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void MainWindow::UpdateTitle() {
  std::wstring caption = ProgramName, heading;
  if (!albumPath_.empty()) {
    const std::wstring name = WithoutEnding(text::NameOf(albumPath_));
    caption = name + (document_.modified() ? L"*" : L"") + L" - " + ProgramName;
    heading = name + (document_.modified() ? L" (not saved)" : L"") + L":  " +
              Counted(document_.EntryCount(), L"entry", L"entries");
    if (scanned_) heading += L", " + Counted(scan_.pictures.size(), L"picture", L"pictures");
  } else {
    heading = folder_.empty() ? L"No album folder" : L"Choose an album on the left, or make a new one.";
  }
  SetWindowTextW(window_, caption.c_str());
  SetWindowTextW(title_, heading.c_str());
}

void MainWindow::UpdateControls() {
  const bool open = !albumPath_.empty();
  const bool selected = SelectedAlbum() >= 0;
  for (const Button& button : entryButtons_) EnableWindow(button.window, open);
  EnableWindow(saveButton_.window, open && document_.modified());
  for (const Button& button : albumButtons_)
    EnableWindow(button.window, button.command == ID_ALBUM_NEW ? !folder_.empty() : selected);
  for (const Button& button : albumBottomButtons_) EnableWindow(button.window, open);
  settings_.Show(open ? &document_ : nullptr);
  UpdateTitle();
}

void MainWindow::OnInitMenuPopup(HMENU menu) {
  const bool open = !albumPath_.empty(), selected = SelectedAlbum() >= 0;
  const bool entries = open && entries_.AnySelected();
  const struct {
    int command;
    bool enabled;
  } items[] = {{ID_ALBUM_NEW, !folder_.empty()},  {ID_ALBUM_RENAME, selected},     {ID_ALBUM_DUPLICATE, selected},
               {ID_ALBUM_DELETE, selected},       {ID_ALBUM_SAVE, open},          {ID_ALBUM_USE, open},
               {ID_ALBUM_PLAY, open},             {ID_ENTRY_ADD_PICTURES, open},  {ID_ENTRY_ADD_FOLDER, open},
               {ID_ENTRY_ADD_FOLDER_TREE, open},  {ID_ENTRY_REMOVE, entries},     {ID_ENTRY_UP, entries},
               {ID_ENTRY_DOWN, entries},          {ID_ORDER_LISTED, open},        {ID_ORDER_SHUFFLED, open}};
  for (const auto& item : items) EnableMenuItem(menu, item.command, MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
  const bool shuffled = open && document_.Order() == albums::AlbumOrder::Shuffled;
  CheckMenuRadioItem(menu, ID_ORDER_LISTED, ID_ORDER_SHUFFLED, shuffled ? ID_ORDER_SHUFFLED : ID_ORDER_LISTED,
                     MF_BYCOMMAND);
  CheckMenuRadioItem(menu, ID_VIEW_LIST, ID_VIEW_PREVIEW,
                     previewing_ ? ID_VIEW_PREVIEW : pictures_.grid() ? ID_VIEW_GRID : ID_VIEW_LIST, MF_BYCOMMAND);
}

// ---- The album folder and its albums ----

void MainWindow::OnStart() {
  EnsureAlbumFolder();
  RefreshAlbums(saverAlbum_);
  if (SelectedAlbum() >= 0)
    OpenAlbum(SelectedAlbum());
  else if (!albums_.empty())
    SelectAlbum(0);  // opens it
}

void MainWindow::EnsureAlbumFolder() {
  const SaverAlbumSettings settings = ReadSaverAlbumSettings();
  saverAlbum_ = settings.album;
  folder_ = AlbumFolderOf(settings);
  Prompts& prompts = CurrentPrompts();
  if (folder_.empty()) {
    const std::wstring proposed = ProposedAlbumFolder();
    if (prompts.ask(window_,
                    L"The screen saver has no album folder yet.\n\nCreate the folder \"" + proposed +
                        L"\" and keep the albums there?",
                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
      SetStatus(L"No album folder: the screen saver's settings name none.");
      return;
    }
    const int created = SHCreateDirectoryExW(window_, proposed.c_str(), nullptr);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
      prompts.ask(window_, L"The folder \"" + proposed + L"\" could not be created: " + ErrorText(created),
                  MB_OK | MB_ICONERROR);
      return;
    }
    if (const DWORD error = WriteSaverAlbumFolder(proposed)) {
      prompts.ask(window_, SaverSettingsProblem(error, L"the folder \"" + proposed + L"\""), MB_OK | MB_ICONERROR);
      return;
    }
    folder_ = AlbumFolderOf(ReadSaverAlbumSettings());
  } else if (GetFileAttributesW(folder_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (prompts.ask(window_, L"The album folder \"" + folder_ + L"\" does not exist.\n\nCreate it?",
                    MB_YESNO | MB_ICONQUESTION) == IDYES) {
      const int created = SHCreateDirectoryExW(window_, folder_.c_str(), nullptr);
      if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS)
        prompts.ask(window_, L"The folder \"" + folder_ + L"\" could not be created: " + ErrorText(created),
                    MB_OK | MB_ICONERROR);
    }
  }
  SetStatus(L"Album folder: " + folder_);
}

int MainWindow::AlbumRow(const std::wstring& name) const {
  for (size_t i = 0; i < albums_.size(); ++i)
    if (text::SamePath(albums_[i].name, name)) return static_cast<int>(i);
  return -1;
}

void MainWindow::RefreshAlbums(const std::wstring& select) {
  selecting_ = true;
  std::vector<AlbumSummary> old = std::move(albums_);
  albums_.clear();
  if (!folder_.empty()) {
    for (const std::wstring& name : ListAlbums(folder_)) {
      AlbumSummary& info = albums_.emplace_back();
      info.name = name;
      for (const AlbumSummary& known : old)
        if (known.name == name) info = known;
    }
  }
  albumList_.Fill(AlbumRow(select));
  selecting_ = false;
  RequestSummaries();
  UpdateControls();
}

void MainWindow::RequestSummaries() {
  const uint64_t generation = albumWork_.Cancel();
  albumPending_.clear();
  for (auto it = albums_.rbegin(); it != albums_.rend(); ++it) {
    const std::wstring name = it->name, path = folder_ + it->name;
    HWND window = window_;
    albumWork_.Add([window, generation, name, path] {
      auto result = std::make_unique<SummaryResult>();
      result->generation = generation;
      result->name = name;
      result->readable = SummarizeAlbum(path, PreviewsPerAlbum, result->pictures, result->preview);
      PostResult(window, WM_SUMMARY_READY, std::move(result));
    });
  }
}

void MainWindow::OnSummaryReady(std::unique_ptr<SummaryResult> result) {
  if (result->generation != albumWork_.generation()) return;
  const int row = AlbumRow(result->name);
  if (row < 0) return;
  AlbumSummary& info = albums_[row];
  info.summarized = true;
  info.readable = result->readable;
  info.pictures = result->pictures;
  info.preview = std::move(result->preview);
  for (const std::wstring& path : info.preview) RequestThumbnail(ThumbnailTarget::Albums, path, PreviewSide());
  albumList_.ShowSummary(row);
}

void MainWindow::NewAlbum() {
  if (folder_.empty()) {
    EnsureAlbumFolder();
    if (folder_.empty()) return;
  }
  if (!ConfirmLeave()) return;
  const std::wstring name = UnusedAlbumName(folder_, L"New album");
  // A new album: the byte-order mark alone, so that its text is UTF-8 from the start.
  const DWORD error = name.empty() ? ERROR_FILE_EXISTS : win::SaveFileAtomically(folder_ + name, "\xEF\xBB\xBF");
  if (error) {
    CurrentPrompts().ask(window_, L"A new album could not be made in \"" + folder_ + L"\": " + ErrorText(error),
                         MB_OK | MB_ICONERROR);
    return;
  }
  OpenToName(name);
}

// Opens the album just made and starts editing its name in place.
void MainWindow::OpenToName(const std::wstring& name) {
  CloseAlbum();
  RefreshAlbums(name);
  const int row = AlbumRow(name);
  if (row < 0) return;
  OpenAlbum(row);
  albumList_.EditName(row);
}

void MainWindow::RenameAlbum() {
  const int row = SelectedAlbum();
  if (row < 0) return;
  albumList_.EditName(row);
}

// The album is found by the name it had when the edit began: the list may
// have been read again meanwhile, and its rows may hold other albums now.
bool MainWindow::FinishRename(const std::wstring& oldName, const wchar_t* text) {
  if (!text || oldName.empty()) return false;  // the edit was cancelled
  const int row = AlbumRow(oldName);
  if (row < 0) {
    CurrentPrompts().ask(window_, L"The album \"" + WithoutEnding(oldName) + L"\" is no longer there.",
                         MB_OK | MB_ICONWARNING);
    return false;
  }
  std::wstring name = text;
  while (!name.empty() && name.back() == L' ') name.pop_back();
  if (name.size() > 4 && text::SamePath(name.substr(name.size() - 4), L".abm")) name.resize(name.size() - 4);
  Prompts& prompts = CurrentPrompts();
  if (!IsUsableAlbumName(name)) {
    prompts.ask(window_, L"\"" + name + L"\" cannot be an album's name: names cannot be empty, end in a dot or a blank, "
                         L"or hold any of  \\ / : * ? \" < > |",
                MB_OK | MB_ICONWARNING);
    return false;
  }
  const std::wstring newName = name + L".abm";
  if (newName == oldName) return false;
  const std::wstring oldPath = folder_ + oldName, newPath = folder_ + newName;
  if (!text::SamePath(oldName, newName) && GetFileAttributesW(newPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    prompts.ask(window_, L"There is already an album called \"" + name + L"\".", MB_OK | MB_ICONWARNING);
    return false;
  }
  if (!MoveFileExW(oldPath.c_str(), newPath.c_str(), 0)) {
    prompts.ask(window_, L"The album could not be renamed: " + ErrorText(GetLastError()), MB_OK | MB_ICONERROR);
    return false;
  }
  if (text::SamePath(albumPath_, oldPath)) albumPath_ = newPath;
  // The saver keeps showing the album under its new name.
  if (text::SamePath(saverAlbum_, oldName)) {
    if (const DWORD error = WriteSaverAlbum(newPath))
      prompts.ask(window_, SaverSettingsProblem(error, L"the album \"" + name + L"\""), MB_OK | MB_ICONWARNING);
    else
      saverAlbum_ = ReadSaverAlbumSettings().album;
  }
  albums_[row].name = newName;
  PostMessageW(window_, WM_COMMAND, ID_ALBUM_REFRESH, 0);  // after the list view finishes its edit
  return true;
}

void MainWindow::DuplicateAlbum() {
  const int row = SelectedAlbum();
  if (row < 0) return;
  if (!SaveFirst(L"duplicated")) return;
  const std::wstring name = UnusedAlbumName(folder_, WithoutEnding(albums_[row].name) + L" copy");
  if (name.empty() || !CopyFileW(AlbumPathOf(row).c_str(), (folder_ + name).c_str(), TRUE)) {
    CurrentPrompts().ask(window_, L"The album could not be duplicated: " + ErrorText(GetLastError()),
                         MB_OK | MB_ICONERROR);
    return;
  }
  OpenToName(name);
}

void MainWindow::DeleteAlbum() {
  const int row = SelectedAlbum();
  if (row < 0) return;
  const std::wstring fileName = albums_[row].name, path = AlbumPathOf(row), name = WithoutEnding(fileName);
  Prompts& prompts = CurrentPrompts();
  if (prompts.ask(window_, L"Move the album \"" + name + L"\" to the Recycle Bin?\n\nIts pictures stay where they are.",
                  MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  const bool open = text::SamePath(path, albumPath_);
  const DWORD error = MoveToRecycleBin(path);
  if (error == NoRecycleBin) {
    // Only after two plain questions is an album deleted for good.
    const bool destroy =
        prompts.ask(window_, L"No Recycle Bin can take the album \"" + name + L"\" (its folder is on a drive without one), "
                             L"so it is still where it was.\n\nDelete it for good instead?",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES &&
        prompts.ask(window_, L"Delete the album \"" + name + L"\" for good? It cannot be brought back.",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    if (!destroy) {
      RefreshAlbums(fileName);
      SetStatus(L"\"" + name + L"\" was kept: no Recycle Bin could take it.");
      return;
    }
    if (!DeleteFileW(path.c_str())) {
      const DWORD failure = GetLastError();
      RefreshAlbums(fileName);
      prompts.ask(window_, L"The album \"" + name + L"\" could not be deleted: " + ErrorText(failure), MB_OK | MB_ICONERROR);
      SetStatus(L"\"" + name + L"\" was not deleted.");
      return;
    }
    if (open) CloseAlbum();
    RefreshAlbums(L"");
    SetStatus(L"\"" + name + L"\" was deleted for good.");
    return;
  }
  if (error) {
    RefreshAlbums(fileName);
    prompts.ask(window_, L"The album \"" + name + L"\" could not be moved to the Recycle Bin: " + ErrorText(error),
                MB_OK | MB_ICONERROR);
    SetStatus(L"\"" + name + L"\" was not deleted.");
    return;
  }
  if (open) CloseAlbum();
  RefreshAlbums(L"");
  SetStatus(L"\"" + name + L"\" is in the Recycle Bin.");
}

void MainWindow::UseForSaver() {
  if (albumPath_.empty() || !SaveFirst(L"used by the screen saver")) return;
  if (const DWORD error = WriteSaverAlbum(albumPath_)) {
    CurrentPrompts().ask(window_, SaverSettingsProblem(error, L"the album \"" + WithoutEnding(text::NameOf(albumPath_)) + L"\""),
                         MB_OK | MB_ICONWARNING);
    return;
  }
  saverAlbum_ = ReadSaverAlbumSettings().album;
  InvalidateRect(albumList_.list(), nullptr, TRUE);
  SetStatus(L"The screen saver now shows \"" + WithoutEnding(text::NameOf(albumPath_)) + L"\".");
}

void MainWindow::Play() {
  if (albumPath_.empty() || playing_) return;
  const std::wstring saver = FindInstalledSaver();
  if (saver.empty()) {
    CurrentPrompts().ask(window_, L"The screen saver is not installed, so the album cannot be played.",
                         MB_OK | MB_ICONWARNING);
    return;
  }
  if (!SaveFirst(L"played")) return;
  // The saver shows the album named in its settings: this one while it plays.
  if (const DWORD error = saverAlbumWhilePlaying_.Begin(albumPath_)) {
    CurrentPrompts().ask(window_, SaverSettingsProblem(error, L"the album \"" + WithoutEnding(text::NameOf(albumPath_)) + L"\""),
                         MB_OK | MB_ICONWARNING);
    return;
  }
  std::wstring commandLine = L"\"" + saver + L"\" /s";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(saver.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    const DWORD error = GetLastError();
    saverAlbumWhilePlaying_.End();
    CurrentPrompts().ask(window_, L"The screen saver could not be started: " + ErrorText(error),
                         MB_OK | MB_ICONERROR);
    return;
  }
  CloseHandle(process.hThread);
  playing_ = true;
  HWND window = window_;
  HANDLE handle = process.hProcess;
  // The window keeps answering while the saver plays.
  std::thread([window, handle] {
    WaitForSingleObject(handle, INFINITE);
    if (!PostMessageW(window, WM_SAVER_ENDED, 0, reinterpret_cast<LPARAM>(handle))) CloseHandle(handle);
  }).detach();
}

void MainWindow::OnSaverEnded(HANDLE process) {
  CloseHandle(process);
  playing_ = false;
  saverAlbumWhilePlaying_.End();
}

// ---- The open album ----

void MainWindow::OpenAlbum(int row) {
  const std::wstring path = AlbumPathOf(row);
  if (text::SamePath(path, albumPath_)) return;
  CloseAlbum();
  std::string bytes;
  const DWORD error = win::ReadWholeFile(path, albums::MaxAlbumFileBytes, bytes);
  const std::wstring name = WithoutEnding(albums_[row].name);
  if (error) {
    const std::wstring why =
        win::IsMissing(error)          ? std::wstring(L"it is no longer there.")
        : error == ERROR_FILE_TOO_LARGE ? L"it is larger than " + std::to_wstring(albums::MaxAlbumFileBytes >> 20) +
                                              L" MiB, which the screen saver does not read."
                                        : ErrorText(error);
    CurrentPrompts().ask(window_, L"The album \"" + name + L"\" cannot be opened: " + why, MB_OK | MB_ICONWARNING);
    SetStatus(L"\"" + name + L"\" could not be opened.");
    UpdateControls();
    return;
  }
  document_ = AlbumDocument::FromBytes(bytes, DecodeAnsi);
  loadedBytes_ = std::move(bytes);
  loadedExisted_ = true;
  albumPath_ = path;
  entries_.SetAlbum(&document_, nullptr);
  RequestScan();
  SetStatus(document_.converted()
                ? L"\"" + name + L"\" is stored in an older text encoding; saving writes it as UTF-8."
                : L"Opened \"" + name + L"\".");
  UpdateControls();
  UpdatePreview();
}

void MainWindow::CloseAlbum() {
  preview_.Stop();
  albumPath_.clear();
  document_ = AlbumDocument();
  loadedBytes_.clear();
  scan_ = AlbumScan{};
  scanned_ = false;
  scanWork_.Cancel();
  pictureWork_.Cancel();  // the thumbnails of the album the user leaves
  picturePending_.clear();
  entries_.SetAlbum(nullptr, nullptr);
  pictures_.SetPictures(nullptr);
  UpdateControls();
}

bool MainWindow::ReloadFromDisk() {
  const std::wstring path = albumPath_;
  CloseAlbum();
  const int row = AlbumRow(text::NameOf(path));
  if (row < 0) {
    RefreshAlbums(L"");
    return false;
  }
  OpenAlbum(row);
  return !albumPath_.empty();
}

bool MainWindow::ConfirmLeave() {
  if (albumPath_.empty() || !document_.modified()) return true;
  const int answer = CurrentPrompts().ask(
      window_, L"Save the changes to \"" + WithoutEnding(text::NameOf(albumPath_)) + L"\"?", MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer == IDYES) return Save();
  CloseAlbum();  // the changes are dropped
  return true;
}

bool MainWindow::SaveFirst(const wchar_t* why) {
  if (albumPath_.empty() || !document_.modified()) return true;
  const int answer = CurrentPrompts().ask(
      window_, std::wstring(L"The album has changes that are not saved. Save them before it is ") + why + L"?",
      MB_OKCANCEL | MB_ICONQUESTION);
  return answer == IDOK && Save();
}

bool MainWindow::Save() {
  // Nothing changed here: the file stays as it is, whatever its encoding.
  if (albumPath_.empty() || !document_.modified()) return true;
  Prompts& prompts = CurrentPrompts();
  const std::wstring name = WithoutEnding(text::NameOf(albumPath_));
  // Someone else may have changed the file since it was opened.
  std::string onDisk;
  const DWORD read = win::ReadWholeFile(albumPath_, albums::MaxAlbumFileBytes, onDisk);
  const bool changed = win::IsMissing(read) ? loadedExisted_ : (read != 0 || onDisk != loadedBytes_);
  if (changed) {
    const int answer = prompts.ask(
        window_,
        L"The album \"" + name + L"\" was changed on disk since you opened it.\n\n"
        L"Yes: replace it with your version.\nNo: open the version on disk and drop your changes.\n"
        L"Cancel: keep editing without saving.",
        MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDNO) {
      ReloadFromDisk();
      return false;
    }
    if (answer != IDYES) return false;
  }
  const std::string bytes = document_.ToBytes();
  const DWORD error = win::SaveFileAtomically(albumPath_, bytes);
  if (error) {
    prompts.ask(window_,
                L"The album \"" + name + L"\" could not be saved: " + ErrorText(error) +
                    L"\n\nThe file on disk is as it was, and your changes are still here.",
                MB_OK | MB_ICONERROR);
    return false;
  }
  loadedBytes_ = bytes;
  loadedExisted_ = true;
  document_.MarkSaved();
  SetStatus(L"Saved \"" + name + L"\".");
  UpdateControls();
  const int row = AlbumRow(text::NameOf(albumPath_));
  if (row >= 0) {
    albums_[row].summarized = false;
    RequestSummaries();
  }
  return true;
}

void MainWindow::OnActivate(bool active) {
  if (!active || albumPath_.empty() || document_.modified()) return;
  // Unchanged here but changed on disk: show what is on disk now.
  std::string onDisk;
  if (win::ReadWholeFile(albumPath_, albums::MaxAlbumFileBytes, onDisk) == 0 && onDisk != loadedBytes_) {
    const std::wstring name = WithoutEnding(text::NameOf(albumPath_));
    if (ReloadFromDisk()) SetStatus(L"\"" + name + L"\" was changed on disk and has been read again.");
  }
}

std::vector<size_t> MainWindow::SelectedEntries() const { return entries_.Selected(); }

void MainWindow::EntriesChanged(const std::vector<size_t>& select) {
  entries_.EntriesChanged(select);
  RequestScan();
  UpdateControls();
  UpdatePreview();
}

void MainWindow::AddPictures() {
  if (albumPath_.empty()) return;
  const std::wstring albumFolder = text::FolderOf(albumPath_);
  const std::vector<std::wstring> chosen = CurrentPrompts().choosePictures(window_, albumFolder);
  std::vector<std::wstring> lines, wrongType, tooLong;
  for (const std::wstring& path : chosen) {
    if (!albums::IsPictureName(path))
      wrongType.push_back(text::NameOf(path));
    else if (!SaverCanUsePath(path))
      tooLong.push_back(path);
    else
      lines.push_back(EntryLineFor(albumFolder, path, albums::EntryKind::PictureOrFolder));
  }
  if (!wrongType.empty() || !tooLong.empty()) {
    std::wstring text = L"Some pictures were not added:\n";
    for (const std::wstring& name : wrongType)
      text += L"\n" + name + L": the screen saver shows only " + PictureEndings(L"", L", ") + L" files.";
    for (const std::wstring& path : tooLong)
      text += L"\n" + path + L": the path is longer than the screen saver's " +
              std::to_wstring(PictureFileNameSize - 1) + L" characters, or has characters "
                             L"the system's code page lacks, and the drive gives it no short name.";
    CurrentPrompts().ask(window_, text, MB_OK | MB_ICONWARNING);
  }
  const size_t first = document_.EntryCount();
  const size_t added = document_.InsertEntries(first, lines);
  std::vector<size_t> select;
  for (size_t i = 0; i < added; ++i) select.push_back(first + i);
  if (added) EntriesChanged(select);
}

void MainWindow::AddFolder(bool subfolders) {
  if (albumPath_.empty()) return;
  const std::wstring folder = CurrentPrompts().chooseFolder(
      window_, subfolders ? L"Add a folder with its subfolders" : L"Add a folder");
  if (folder.empty()) return;
  const std::wstring line = EntryLineFor(text::FolderOf(albumPath_), folder,
                                         subfolders ? albums::EntryKind::FolderTree : albums::EntryKind::Folder);
  const size_t first = document_.EntryCount();
  if (document_.InsertEntries(first, {line}) == 0) {
    CurrentPrompts().ask(window_, L"The folder \"" + folder + L"\" cannot be named in an album.", MB_OK | MB_ICONWARNING);
    return;
  }
  EntriesChanged({first});
}

void MainWindow::RemoveEntries() {
  const std::vector<size_t> selected = SelectedEntries();
  if (selected.empty()) return;
  document_.RemoveEntries(selected);
  const size_t next = std::min(selected.front(), document_.EntryCount() ? document_.EntryCount() - 1 : 0);
  EntriesChanged(document_.EntryCount() ? std::vector<size_t>{next} : std::vector<size_t>{});
}

void MainWindow::MoveSelected(int step) {
  const std::vector<size_t> selected = SelectedEntries();
  if (selected.empty()) return;
  if (step < 0 && selected.front() == 0) return;
  if (step > 0 && selected.back() + 1 >= document_.EntryCount()) return;
  MoveSelectedBefore(step < 0 ? selected.front() - 1 : selected.back() + 2);
}

void MainWindow::MoveSelectedBefore(size_t before) {
  const std::vector<size_t> selected = SelectedEntries();
  if (selected.empty()) return;
  EntriesChanged(document_.MoveEntries(selected, before));
}

void MainWindow::SetOrder(albums::AlbumOrder order) {
  if (albumPath_.empty() || document_.Order() == order) return;
  document_.SetOrder(order);
  UpdateControls();
  UpdatePreview();
}

// The pictures as a list or a grid, or the preview of the show in their place.
void MainWindow::ShowView(int command) {
  previewing_ = command == ID_VIEW_PREVIEW;
  if (!previewing_) pictures_.ShowAs(command == ID_VIEW_GRID);
  pictures_.SetVisible(!previewing_);
  ShowWindow(preview_.window(), previewing_ ? SW_SHOW : SW_HIDE);
  UpdatePreview();
}

// The preview plays the open album as it stands now, while it is in view.
void MainWindow::UpdatePreview() {
  const bool wanted = previewing_ && !albumPath_.empty() && !IsIconic(window_) && IsWindowVisible(window_);
  if (!wanted) {
    preview_.Stop();
    return;
  }
  if (const DWORD error = preview_.Play(document_, text::FolderOf(albumPath_)))
    SetStatus(L"The show cannot be previewed: " + ErrorText(error));
}

void MainWindow::RequestScan() {
  const uint64_t generation = scanWork_.Cancel();
  std::vector<albums::AlbumEntry> entries;
  for (size_t i = 0; i < document_.EntryCount(); ++i) entries.push_back(document_.Entry(i));
  const std::wstring folder = text::FolderOf(albumPath_);
  HWND window = window_;
  scanWork_.Add([window, generation, entries = std::move(entries), folder] {
    auto result = std::make_unique<ScanResult>();
    result->generation = generation;
    result->scan = ScanAlbum(entries, folder);
    PostResult(window, WM_SCAN_READY, std::move(result));
  });
}

void MainWindow::OnScanReady(std::unique_ptr<ScanResult> result) {
  if (result->generation != scanWork_.generation() || albumPath_.empty()) return;
  const bool samePictures = scanned_ && scan_.pictures == result->scan.pictures;
  scan_ = std::move(result->scan);
  scanned_ = true;
  entries_.SetAlbum(&document_, &scan_);
  if (!samePictures) {
    // Another set of pictures: the old requests are for places that now hold others.
    pictureWork_.Cancel();
    picturePending_.clear();
    pictures_.SetPictures(&scan_.pictures);
  }
  UpdateTitle();
}

// ---- Thumbnails ----

void MainWindow::RequestThumbnail(ThumbnailTarget target, const std::wstring& path, uint32_t side) {
  const std::wstring key = ThumbnailKey(path, side);
  auto& pending = target == ThumbnailTarget::Pictures ? picturePending_ : albumPending_;
  if (cache_.Find(key) || !pending.insert(key).second) return;
  BackgroundQueue& queue = target == ThumbnailTarget::Pictures ? pictureWork_ : albumWork_;
  const uint64_t generation = queue.generation();
  HWND window = window_;
  ImageLoaderLibrary* imageLoader = &imageLoader_;
  queue.Add(
      [window, target, generation, key, path, side, imageLoader, &queue] {
        if (queue.generation() != generation) return;  // the user moved on while it waited
        auto result = std::make_unique<ThumbnailResult>();
        result->target = target;
        result->generation = generation;
        result->key = key;
        MakeThumbnail(path, side, *imageLoader, result->pixels);
        PostResult(window, WM_THUMBNAIL_READY, std::move(result));
      },
      // Given way to newer requests: asked for again when next drawn.
      [&pending, key] { pending.erase(key); });
}

void MainWindow::OnThumbnailReady(std::unique_ptr<ThumbnailResult> result) {
  BackgroundQueue& queue = result->target == ThumbnailTarget::Pictures ? pictureWork_ : albumWork_;
  if (result->generation != queue.generation()) return;
  (result->target == ThumbnailTarget::Pictures ? picturePending_ : albumPending_).erase(result->key);
  cache_.Put(result->key, result->pixels);
  if (result->target == ThumbnailTarget::Albums)
    InvalidateRect(albumList_.list(), nullptr, FALSE);
  else
    pictures_.Redraw();
}

void MainWindow::DrawThumbnail(HDC dc, const RECT& box, const std::wstring& path, uint32_t side,
                               ThumbnailTarget target) {
  const ThumbnailCache::Item* item = cache_.Find(ThumbnailKey(path, side));
  if (!item) {
    RequestThumbnail(target, path, side);
    return;
  }
  const int boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
  if (!item->bitmap) {
    // A picture that cannot be read: an empty frame.
    RECT frame = {box.left + boxWidth / 4, box.top + boxHeight / 4, box.right - boxWidth / 4, box.bottom - boxHeight / 4};
    FrameRect(dc, &frame, GetSysColorBrush(COLOR_GRAYTEXT));
    return;
  }
  win::MemoryDc memory;  // puts its own bitmap back when it goes
  SelectObject(memory.get(), item->bitmap);
  const int width = std::min(item->width, boxWidth), height = std::min(item->height, boxHeight);
  BitBlt(dc, box.left + (boxWidth - width) / 2, box.top + (boxHeight - height) / 2, width, height, memory.get(), 0, 0,
         SRCCOPY);
}

// ---- Input ----

void MainWindow::OnCommand(int command, int code, HWND control) {
  albums::SettingId setting;
  int value;
  if (settings_.Chosen(control, code, setting, value)) {
    if (!albumPath_.empty() && document_.Setting(setting) != value) {
      document_.SetSetting(setting, value);
      UpdatePreview();  // the show as it is now chosen
    }
    UpdateControls();
    return;
  }
  if (control && code != BN_CLICKED) return;
  switch (command) {
    case ID_ALBUM_NEW: NewAlbum(); break;
    case ID_ALBUM_RENAME: RenameAlbum(); break;
    case ID_ALBUM_DUPLICATE: DuplicateAlbum(); break;
    case ID_ALBUM_DELETE: DeleteAlbum(); break;
    case ID_ALBUM_SAVE: Save(); break;
    case ID_ALBUM_USE: UseForSaver(); break;
    case ID_ALBUM_PLAY: Play(); break;
    case ID_ALBUM_REFRESH: {
      const int row = SelectedAlbum();
      RefreshAlbums(row >= 0 ? albums_[row].name : text::NameOf(albumPath_));
      if (!albumPath_.empty()) RequestScan();
      break;
    }
    case ID_FILE_EXIT: PostMessageW(window_, WM_CLOSE, 0, 0); break;
    case ID_ENTRY_ADD_PICTURES: AddPictures(); break;
    case ID_ENTRY_ADD_FOLDER: AddFolder(false); break;
    case ID_ENTRY_ADD_FOLDER_TREE: AddFolder(true); break;
    case ID_ENTRY_REMOVE: RemoveEntries(); break;
    case ID_ENTRY_UP: MoveSelected(-1); break;
    case ID_ENTRY_DOWN: MoveSelected(+1); break;
    case ID_ORDER_LISTED: SetOrder(albums::AlbumOrder::Listed); break;
    case ID_ORDER_SHUFFLED: SetOrder(albums::AlbumOrder::Shuffled); break;
    case ID_VIEW_LIST:
    case ID_VIEW_GRID:
    case ID_VIEW_PREVIEW: ShowView(command); break;
    case ID_DELETE_SELECTION:
      if (GetFocus() == albumList_.list())
        DeleteAlbum();
      else if (GetFocus() == entries_.list())
        RemoveEntries();
      break;
  }
}

LRESULT MainWindow::OnNotify(NMHDR* header) {
  if (header->hwndFrom == albumList_.list()) {
    switch (header->code) {
      case NM_CUSTOMDRAW:
        return albumList_.OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
      case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if (!selecting_ && (change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
            !(change->uOldState & LVIS_SELECTED)) {
          const std::wstring path = AlbumPathOf(change->iItem);
          if (!text::SamePath(path, albumPath_)) {
            if (ConfirmLeave()) {
              OpenAlbum(change->iItem);
            } else {
              // Stay with the album that has the changes.
              selecting_ = true;
              const int row = AlbumRow(text::NameOf(albumPath_));
              if (row >= 0) SelectAlbum(row);
              selecting_ = false;
            }
          }
        }
        UpdateControls();
        return 0;
      }
      case LVN_BEGINLABELEDITW: {
        const int row = reinterpret_cast<NMLVDISPINFOW*>(header)->item.iItem;
        if (row < 0 || row >= static_cast<int>(albums_.size())) return TRUE;
        renaming_ = albums_[row].name;
        return FALSE;
      }
      case LVN_ENDLABELEDITW: {
        auto* edit = reinterpret_cast<NMLVDISPINFOW*>(header);
        const std::wstring oldName = std::move(renaming_);
        renaming_.clear();
        // The row's own label only when it still shows that album; the refresh after a rename redraws the rest.
        const bool sameRow = AlbumRow(oldName) == edit->item.iItem;
        return FinishRename(oldName, edit->item.pszText) && sameRow ? TRUE : FALSE;
      }
    }
    return 0;
  }
  LRESULT result = 0;
  bool selectionChanged = false;
  if (entries_.OnNotify(window_, header, result, &selectionChanged)) {
    if (selectionChanged) UpdateControls();
    return result;
  }
  pictures_.OnNotify(header, result);
  return result;
}

bool MainWindow::OnClose() { return ConfirmLeave(); }

void MainWindow::OnDestroy() {
  preview_.Stop();
  SaveWindowPlacement(window_);
  PostQuitMessage(0);
}

}  // namespace

HWND CreateMainWindow(HINSTANCE instance, int show, const std::wstring& imageLoaderFolder) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW windowClass{};
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_ALBUMS));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszMenuName = MAKEINTRESOURCEW(IDR_MAIN_MENU);
  if (!win::Window::Register(instance, ClassName, windowClass)) return nullptr;
  auto* self = new MainWindow(instance, imageLoaderFolder.empty() ? text::ModuleFolder() : imageLoaderFolder);
  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, ClassName, ProgramName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, 1120, 720, nullptr, nullptr, instance, self);
  if (!window) return nullptr;  // WM_NCDESTROY has deleted the object
  WINDOWPLACEMENT placement{};
  if (LoadWindowPlacement(placement)) {
    if (show != SW_HIDE) placement.showCmd = placement.showCmd == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : show;
    else placement.showCmd = SW_HIDE;
    SetWindowPlacement(window, &placement);
  } else {
    // The default size, scaled for the window's screen.
    const UINT dpi = DpiOf(window);
    SetWindowPos(window, nullptr, 0, 0, Scaled(1120, dpi), Scaled(720, dpi), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, show);
  }
  UpdateWindow(window);
  return window;
}

void DispatchAppMessage(HWND window, MSG& message) {
  MainWindow* self = MainWindow::Of(window);
  // While a name is being edited, keys belong to the edit box.
  const bool editing = self && self->EditingLabel();
  if (self && !editing) {
    if (TranslateAcceleratorW(window, self->accelerators(), &message)) return;
    if (IsDialogMessageW(window, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

int RunMessageLoop(HWND window) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchAppMessage(window, message);
  return static_cast<int>(message.wParam);
}

bool MainWindowIdle(HWND window) {
  MainWindow* self = MainWindow::Of(window);
  return !self || self->Idle();
}

std::wstring OpenAlbumPath(HWND window) {
  MainWindow* self = MainWindow::Of(window);
  return self ? self->albumPath() : std::wstring();
}

}  // namespace albummaker
