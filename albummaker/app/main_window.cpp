#include "main_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <vector>

#include "album_catalog.h"
#include "album_edits.h"
#include "album_folder.h"
#include "album_list_pane.h"
#include "album_operations.h"
#include "background_work.h"
#include "button_row.h"
#include "entry_pane.h"
#include "exclusion_pane.h"
#include "edited_album.h"
#include "picture_pane.h"
#include "preview_pane.h"
#include "prompts.h"
#include "resource.h"
#include "saver_play.h"
#include "show_settings_pane.h"
#include "status_bar.h"
#include "text/path.h"
#include "win/file_io.h"
#include "win/scoped_handles.h"
#include "win/window.h"
#include "window_support.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace albummaker {
namespace {

constexpr wchar_t ClassName[] = L"PellmarAlbumsWindow";
constexpr wchar_t ProgramName[] = L"Pellmar Albums";

constexpr UINT WM_START = WM_APP + 5;  // after WM_CREATE: the album folder, its albums, the saver's album opened

constexpr int PreviewsPerAlbum = 3;
constexpr int PictureSide96 = 96;  // thumbnail side at 96 dpi
constexpr int PreviewSide96 = 32;  // album-list preview side at 96 dpi

// The main window routes each message to its panes and to the units that do
// the work: album_operations (whole album files), edited_album (the album being
// edited and its saving), album_edits (edits that ask first), background_work
// (the worker queues and thumbnails), saver_play and the status bar.
class MainWindow : public win::Window {
 public:
  MainWindow(HINSTANCE instance, std::wstring imageLoaderFolder)
      : instance_(instance), imageLoaderFolder_(imageLoaderFolder), imageLoader_(std::move(imageLoaderFolder)) {}

  static MainWindow* Of(HWND window) { return static_cast<MainWindow*>(FromHandle(window)); }

  HACCEL accelerators() const { return accelerators_; }
  bool Idle() const { return work_.Idle(); }
  const std::wstring& albumPath() const { return album_.path(); }
  bool EditingLabel() const { return albumList_.Editing(); }

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Destroyed() override { delete this; }  // stops the workers first
  bool OnCreate();
  void OnStart();
  void OnSize(WPARAM kind);
  void Layout();
  void OnShowWindow(bool shown);
  void OnCommand(int command, int code, HWND control);
  LRESULT OnNotify(NMHDR* header);
  LRESULT OnAlbumListNotify(NMHDR* header);
  void OnDpiChanged(UINT dpi, const RECT* suggested);
  void OnActivate(bool active);
  void OnInitMenuPopup(HMENU menu);
  bool OnClose() { return ConfirmLeave(); }
  void OnDestroy();
  void OnThumbnailReady(std::unique_ptr<ThumbnailResult> result);
  void OnScanReady(std::unique_ptr<ScanResult> result);
  void OnSummaryReady(std::unique_ptr<SummaryResult> result);

  // Looks.
  void ApplyDpi();
  int S(int value) const { return Scaled(value, dpi_); }
  uint32_t PictureSide() const { return static_cast<uint32_t>(S(PictureSide96)); }
  uint32_t PreviewSide() const { return static_cast<uint32_t>(S(PreviewSide96)); }
  void UpdateTitle();
  void UpdateControls();

  // The album folder and its albums.
  void RefreshAlbums(const std::wstring& select);
  void RequestSummaries();
  void OnAlbumChosen(int row);
  void NewAlbum();
  void RenameAlbum();
  bool FinishRename(const std::wstring& oldName, const wchar_t* typed);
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
  void AlbumChanged();
  void EntriesChanged(const std::vector<size_t>& select);
  void RemoveEntries();
  void MoveSelected(int step);
  void MoveSelectedBefore(size_t before);
  void TakeBackExclusion();
  void SetSetting(albums::SettingId id, int value);
  void RequestScan();
  void ShowView(int command);
  void UpdatePreview();

  HINSTANCE instance_;
  HACCEL accelerators_ = nullptr;
  UINT dpi_ = 96;
  win::GdiObject<HFONT> font_;
  AlbumListPane albumList_;
  EntryPane entries_;
  PicturePane pictures_;
  PreviewPane preview_;      // in the pictures' place when chosen
  bool previewing_ = false;  // the preview is the view chosen
  HWND title_ = nullptr;
  StatusBar status_;
  ShowSettingsPane settings_;
  ExclusionPane exclusions_;
  ButtonRow albumButtons_, albumBottomButtons_, entryButtons_;

  AlbumCatalog catalog_;
  bool selecting_ = false;   // guards album selection changes made by the program
  std::wstring renaming_;    // the file name of the album whose name is being edited

  EditedAlbum album_;
  AlbumScan scan_;
  bool scanned_ = false;

  std::wstring imageLoaderFolder_;  // also where the album library is looked for first
  ImageLoaderLibrary imageLoader_;
  BackgroundWork work_{imageLoader_};
  SaverPlay play_;
};

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate() ? 0 : -1;
    case WM_START:
      OnStart();
      return 0;
    case WM_SIZE:
      OnSize(wParam);
      return 0;
    case WM_SHOWWINDOW:
      OnShowWindow(wParam != 0);
      return DefWindowProcW(window_, message, wParam, lParam);
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {S(640), S(460)};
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
      OnThumbnailReady(TakeResult<ThumbnailResult>(lParam));
      return 0;
    case WM_SCAN_READY:
      OnScanReady(TakeResult<ScanResult>(lParam));
      return 0;
    case WM_SUMMARY_READY:
      OnSummaryReady(TakeResult<SummaryResult>(lParam));
      return 0;
    case WM_SAVER_ENDED:
      play_.Ended(reinterpret_cast<HANDLE>(lParam));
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

bool MainWindow::OnCreate() {
  dpi_ = DpiOf(window_);
  accelerators_ = LoadAcceleratorsW(instance_, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  work_.PostTo(window_);
  // Children in tab order.
  title_ = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0, 0,
                           0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_ALBUM_TITLE)), instance_,
                           nullptr);
  const bool buttonsMade = albumButtons_.Create(window_, instance_, {{ID_ALBUM_NEW, L"New"}, {ID_ALBUM_RENAME, L"Rename"},
                                                                    {ID_ALBUM_DUPLICATE, L"Duplicate"},
                                                                    {ID_ALBUM_DELETE, L"Delete"}});
  const bool albumsMade = albumList_.Create(window_, instance_, &catalog_.albums, &catalog_.saverAlbum,
                                            [this](HDC dc, const RECT& box, const std::wstring& path) {
                                              work_.DrawThumbnail(dc, box, path, PreviewSide(), ThumbnailTarget::Albums);
                                            });
  const bool bottomMade = albumBottomButtons_.Create(
      window_, instance_, {{ID_ALBUM_SAVE, L"Save"}, {ID_ALBUM_USE, L"Use for the screen saver"}, {ID_ALBUM_PLAY, L"Play"}});
  const bool entryButtonsMade = entryButtons_.Create(
      window_, instance_,
      {{ID_ENTRY_ADD_PICTURES, L"Add pictures..."}, {ID_ENTRY_ADD_FOLDER, L"Add folder..."},
       {ID_ENTRY_ADD_FOLDER_TREE, L"Add folder and subfolders..."}, {ID_ENTRY_REMOVE, L"Remove"},
       {ID_ENTRY_UP, L"Move up"}, {ID_ENTRY_DOWN, L"Move down"}});
  settings_.Create(window_, instance_);
  exclusions_.Create(window_, instance_);
  const bool entriesMade = entries_.Create(window_, instance_, [this](size_t before) { MoveSelectedBefore(before); });
  const bool picturesMade = pictures_.Create(window_, instance_, [this](HDC dc, const RECT& box, const std::wstring& path) {
    work_.DrawThumbnail(dc, box, path, PictureSide(), ThumbnailTarget::Pictures);
  });
  const HWND preview = preview_.Create(window_, instance_, IDC_PREVIEW, imageLoader_, imageLoaderFolder_);
  const bool statusMade = status_.Create(window_, instance_, IDC_STATUS);
  if (!buttonsMade || !albumsMade || !bottomMade || !entryButtonsMade || !entriesMade || !picturesMade || !preview ||
      !statusMade)
    return false;

  ApplyDpi();
  UpdateControls();
  PostMessageW(window_, WM_START, 0, 0);
  return true;
}

void MainWindow::ApplyDpi() {
  font_.reset(CreateMessageFont(dpi_));
  for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  for (ButtonRow* buttons : {&albumButtons_, &albumBottomButtons_, &entryButtons_}) buttons->Measure(font_.get(), dpi_);

  albumList_.SetLook(dpi_, static_cast<int>(PreviewSide()), PreviewsPerAlbum, font_.get());
  pictures_.SetLook(dpi_, static_cast<int>(PictureSide()), font_.get());
  entries_.SetLook(dpi_);
  work_.ForgetPending();
  Layout();
}

void MainWindow::OnSize(WPARAM kind) {
  Layout();
  // Minimized, the preview stops; back on screen, it plays again.
  if (previewing_ && (kind == SIZE_MINIMIZED) == preview_.playing()) UpdatePreview();
}

void MainWindow::Layout() {
  if (!status_.window()) return;
  status_.Resize(dpi_);
  RECT client, statusRect;
  GetClientRect(window_, &client);
  GetWindowRect(status_.window(), &statusRect);
  const int bottom = client.bottom - (statusRect.bottom - statusRect.top);
  const int margin = S(8), gap = S(6), buttonHeight = S(26);
  const int leftWidth = std::max(S(270), static_cast<int>(client.right * 0.27));
  HDWP positions = BeginDeferWindowPos(32);
  auto place = [&](HWND child, int x, int y, int w, int h) {
    positions = DeferWindowPos(positions, child, nullptr, x, y, std::max(w, 0), std::max(h, 0),
                               SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // Left: album buttons, the album list, then Save, "Use" and "Play".
  albumButtons_.Place(positions, margin, margin, buttonHeight, gap);
  const int listTop = margin + buttonHeight + gap;
  const int bottomRow = bottom - margin - buttonHeight;
  albumList_.Place(positions, {margin, listTop, margin + leftWidth, bottomRow - gap});
  albumBottomButtons_.Place(positions, margin, bottomRow, buttonHeight, gap);
  // Right: title, entry buttons, the show's settings, what is left out, entries, pictures.
  const int right = margin + leftWidth + margin;
  const int rightWidth = client.right - right - margin;
  place(title_, right, margin + S(4), rightWidth, buttonHeight - S(4));
  entryButtons_.Place(positions, right, listTop, buttonHeight, gap);
  const int settingsBottom = settings_.Layout(positions, right, listTop + buttonHeight + gap, rightWidth, dpi_, font_.get());
  const int exclusionsBottom = exclusions_.Layout(positions, right, settingsBottom + gap, rightWidth, dpi_, font_.get());
  const int entriesTop = exclusionsBottom + gap;
  const int entriesHeight = std::max(S(80), (bottom - margin - entriesTop) * 35 / 100);
  entries_.Place(positions, {right, entriesTop, right + rightWidth, entriesTop + entriesHeight});
  const int picturesTop = entriesTop + entriesHeight + gap;
  pictures_.Place(positions, {right, picturesTop, right + rightWidth, bottom - margin});
  place(preview_.window(), right, picturesTop, rightWidth, bottom - margin - picturesTop);
  EndDeferWindowPos(positions);
}

void MainWindow::OnShowWindow(bool shown) {
  if (!shown) preview_.Stop();
}

void MainWindow::OnDpiChanged(UINT dpi, const RECT* suggested) {
  dpi_ = dpi ? dpi : DpiOf(window_);
  SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  ApplyDpi();
  InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::UpdateTitle() {
  std::wstring caption = ProgramName, heading;
  if (album_.open()) {
    const std::wstring name = album_.name();
    const bool modified = album_.modified();
    caption = name + (modified ? L"*" : L"") + L" - " + ProgramName;
    heading = name + (modified ? L" (not saved)" : L"") + L":  " +
              Counted(album_.document().EntryCount(), L"entry", L"entries");
    if (scanned_) heading += L", " + Counted(scan_.pictures.size(), L"picture", L"pictures");
  } else {
    heading = catalog_.folder.empty() ? L"No album folder" : L"Choose an album on the left, or make a new one.";
  }
  SetWindowTextW(window_, caption.c_str());
  SetWindowTextW(title_, heading.c_str());
  status_.ShowRenditions(album_.open() && scanned_ ? scan_.throughRendition : 0, scan_.pictures.size());
}

void MainWindow::UpdateControls() {
  const bool open = album_.open();
  const bool selected = albumList_.Selected() >= 0;
  entryButtons_.Enable([&](int) { return open; });
  albumButtons_.Enable([&](int command) { return command == ID_ALBUM_NEW ? !catalog_.folder.empty() : selected; });
  albumBottomButtons_.Enable([&](int command) { return command == ID_ALBUM_SAVE ? album_.modified() : open; });
  settings_.Show(open ? &album_.document() : nullptr);
  exclusions_.Show(open ? &album_.document() : nullptr);
  UpdateTitle();
}

void MainWindow::OnInitMenuPopup(HMENU menu) {
  const bool open = album_.open(), selected = albumList_.Selected() >= 0;
  const bool entries = open && entries_.AnySelected();
  const struct {
    int command;
    bool enabled;
  } items[] = {{ID_ALBUM_NEW, !catalog_.folder.empty()},  {ID_ALBUM_RENAME, selected},     {ID_ALBUM_DUPLICATE, selected},
               {ID_ALBUM_DELETE, selected},       {ID_ALBUM_SAVE, open},          {ID_ALBUM_USE, open},
               {ID_ALBUM_PLAY, open},             {ID_ENTRY_ADD_PICTURES, open},  {ID_ENTRY_ADD_FOLDER, open},
               {ID_ENTRY_ADD_FOLDER_TREE, open},  {ID_ENTRY_REMOVE, entries},     {ID_ENTRY_UP, entries},
               {ID_ENTRY_DOWN, entries},          {ID_EXCLUDE_FOLDER, open},      {ID_EXCLUDE_PICTURE, open},
               {ID_EXCLUDE_FOLDERS_NAMED, open},  {ID_EXCLUDE_CHOSEN, open && !pictures_.Chosen().empty()},  {ID_ORDER_LISTED, open},        {ID_ORDER_SHUFFLED, open}};
  for (const auto& item : items) EnableMenuItem(menu, item.command, MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
  const bool shuffled = open && album_.document().Order() == albums::AlbumOrder::Shuffled;
  CheckMenuRadioItem(menu, ID_ORDER_LISTED, ID_ORDER_SHUFFLED, shuffled ? ID_ORDER_SHUFFLED : ID_ORDER_LISTED,
                     MF_BYCOMMAND);
  CheckMenuRadioItem(menu, ID_VIEW_LIST, ID_VIEW_PREVIEW,
                     previewing_ ? ID_VIEW_PREVIEW : pictures_.grid() ? ID_VIEW_GRID : ID_VIEW_LIST, MF_BYCOMMAND);
}

// ---- The album folder and its albums ----

void MainWindow::OnStart() {
  catalog_.saverAlbum = ReadSaverAlbumSettings().album;
  std::wstring status;
  catalog_.folder = EnsureAlbumFolder(window_, status);
  if (!status.empty()) status_.Say(status);
  RefreshAlbums(catalog_.saverAlbum);
  if (albumList_.Selected() >= 0)
    OpenAlbum(albumList_.Selected());
  else if (!catalog_.albums.empty())
    albumList_.Select(0);  // opens it
}

void MainWindow::RefreshAlbums(const std::wstring& select) {
  selecting_ = true;
  catalog_.ReadAgain();
  albumList_.Fill(catalog_.Row(select));
  selecting_ = false;
  RequestSummaries();
  UpdateControls();
}

void MainWindow::RequestSummaries() { work_.RequestSummaries(catalog_.folder, catalog_.Names(), PreviewsPerAlbum); }

void MainWindow::OnSummaryReady(std::unique_ptr<SummaryResult> result) {
  if (!work_.IsCurrent(*result)) return;
  const int row = catalog_.Take(*result);
  if (row < 0) return;
  for (const std::wstring& path : catalog_.albums[row].preview)
    work_.RequestThumbnail(ThumbnailTarget::Albums, path, PreviewSide());
  albumList_.ShowSummary(row);
}

// The user chose another album in the list: it opens, unless the one with
// unsaved changes stays.
void MainWindow::OnAlbumChosen(int row) {
  if (text::SamePath(catalog_.PathOf(row), album_.path())) return;
  if (ConfirmLeave()) {
    OpenAlbum(row);
    return;
  }
  selecting_ = true;
  const int open = catalog_.Row(text::NameOf(album_.path()));
  if (open >= 0) albumList_.Select(open);
  selecting_ = false;
}

void MainWindow::NewAlbum() {
  if (catalog_.folder.empty()) {
    std::wstring status;
    catalog_.folder = EnsureAlbumFolder(window_, status);
    if (!status.empty()) status_.Say(status);
    if (catalog_.folder.empty()) return;
  }
  if (!ConfirmLeave()) return;
  const std::wstring name = MakeNewAlbum(window_, catalog_.folder);
  if (!name.empty()) OpenToName(name);
}

// Opens the album just made and starts editing its name in place.
void MainWindow::OpenToName(const std::wstring& name) {
  CloseAlbum();
  RefreshAlbums(name);
  const int row = catalog_.Row(name);
  if (row < 0) return;
  OpenAlbum(row);
  albumList_.EditName(row);
}

void MainWindow::RenameAlbum() {
  const int row = albumList_.Selected();
  if (row >= 0) albumList_.EditName(row);
}

// The album is found by the name it had when the edit began: the list may
// have been read again meanwhile, and its rows may hold other albums now.
bool MainWindow::FinishRename(const std::wstring& oldName, const wchar_t* typed) {
  if (!typed || oldName.empty()) return false;  // the edit was cancelled
  const int row = catalog_.Row(oldName);
  if (row < 0) {
    CurrentPrompts().ask(window_, L"The album \"" + WithoutEnding(oldName) + L"\" is no longer there.",
                         MB_OK | MB_ICONWARNING);
    return false;
  }
  std::wstring newName;
  if (!albummaker::RenameAlbum(window_, catalog_.folder, oldName, typed, catalog_.saverAlbum, newName)) return false;
  // The open album goes on under its new name, edits and all.
  if (text::SamePath(album_.path(), catalog_.folder + oldName)) album_.Renamed(catalog_.folder + newName);
  catalog_.albums[row].name = newName;
  PostMessageW(window_, WM_COMMAND, ID_ALBUM_REFRESH, 0);  // after the list view finishes its edit
  return true;
}

void MainWindow::DuplicateAlbum() {
  const int row = albumList_.Selected();
  if (row < 0 || !SaveFirst(L"duplicated")) return;
  const std::wstring name = albummaker::DuplicateAlbum(window_, catalog_.folder, catalog_.albums[row].name);
  if (!name.empty()) OpenToName(name);
}

void MainWindow::DeleteAlbum() {
  const int row = albumList_.Selected();
  if (row < 0) return;
  const std::wstring fileName = catalog_.albums[row].name, path = catalog_.PathOf(row);
  const bool open = text::SamePath(path, album_.path());
  const DeleteOutcome outcome = albummaker::DeleteAlbum(window_, path);
  if (outcome == DeleteOutcome::NotAsked) return;
  const bool gone = outcome == DeleteOutcome::Recycled || outcome == DeleteOutcome::GoneForGood;
  if (gone && open) CloseAlbum();
  RefreshAlbums(gone ? L"" : fileName);
  status_.Say(DeleteOutcomeText(outcome, WithoutEnding(fileName)));
}

void MainWindow::UseForSaver() {
  if (!album_.open() || !SaveFirst(L"used by the screen saver")) return;
  if (const DWORD error = WriteSaverAlbum(album_.path())) {
    CurrentPrompts().ask(window_, SaverSettingsProblem(error, L"the album \"" + album_.name() + L"\""),
                         MB_OK | MB_ICONWARNING);
    return;
  }
  catalog_.saverAlbum = ReadSaverAlbumSettings().album;
  InvalidateRect(albumList_.list(), nullptr, TRUE);
  status_.Say(L"The screen saver now shows \"" + album_.name() + L"\".");
}

void MainWindow::Play() {
  if (!album_.open() || play_.playing()) return;
  play_.Start(window_, album_.path(), [this] { return SaveFirst(L"played"); });
}

// ---- The open album ----

void MainWindow::OpenAlbum(int row) {
  const std::wstring path = catalog_.PathOf(row);
  if (text::SamePath(path, album_.path())) return;
  CloseAlbum();
  const std::wstring name = WithoutEnding(catalog_.albums[row].name);
  if (const DWORD error = album_.Open(path)) {
    CurrentPrompts().ask(window_, L"The album \"" + name + L"\" cannot be opened: " + OpenFailureText(error),
                         MB_OK | MB_ICONWARNING);
    status_.Say(L"\"" + name + L"\" could not be opened.");
    UpdateControls();
    return;
  }
  entries_.SetAlbum(&album_.document(), nullptr);
  RequestScan();
  status_.Say(album_.document().converted()
                  ? L"\"" + name + L"\" is stored in an older text encoding; saving writes it as UTF-8."
                  : L"Opened \"" + name + L"\".");
  UpdateControls();
  UpdatePreview();
}

void MainWindow::CloseAlbum() {
  preview_.Stop();
  album_.Close();
  scan_ = AlbumScan{};
  scanned_ = false;
  work_.CancelScan();
  work_.DropPictureThumbnails();  // the thumbnails of the album the user leaves
  entries_.SetAlbum(nullptr, nullptr);
  pictures_.SetPictures(nullptr);
  UpdateControls();
}

bool MainWindow::ReloadFromDisk() {
  const std::wstring path = album_.path();
  CloseAlbum();
  const int row = catalog_.Row(text::NameOf(path));
  if (row < 0) {
    RefreshAlbums(L"");
    return false;
  }
  OpenAlbum(row);
  return album_.open();
}

bool MainWindow::ConfirmLeave() {
  if (!album_.modified()) return true;
  const int answer = CurrentPrompts().ask(window_, L"Save the changes to \"" + album_.name() + L"\"?",
                                          MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer == IDYES) return Save();
  CloseAlbum();  // the changes are dropped
  return true;
}

bool MainWindow::SaveFirst(const wchar_t* why) {
  if (!album_.modified()) return true;
  const int answer = CurrentPrompts().ask(
      window_, std::wstring(L"The album has changes that are not saved. Save them before it is ") + why + L"?",
      MB_OKCANCEL | MB_ICONQUESTION);
  return answer == IDOK && Save();
}

bool MainWindow::Save() {
  switch (album_.Save(window_)) {
    case EditedAlbum::SaveOutcome::NothingToSave:
      return true;
    case EditedAlbum::SaveOutcome::TakeDiskVersion:
      ReloadFromDisk();
      return false;
    case EditedAlbum::SaveOutcome::Cancelled:
    case EditedAlbum::SaveOutcome::Failed:
      return false;
    case EditedAlbum::SaveOutcome::Saved:
      break;
  }
  status_.Say(L"Saved \"" + album_.name() + L"\".");
  UpdateControls();
  const int row = catalog_.Row(text::NameOf(album_.path()));
  if (row >= 0) {
    catalog_.albums[row].summarized = false;
    RequestSummaries();
  }
  return true;
}

void MainWindow::OnActivate(bool active) {
  if (!active || !album_.open() || album_.modified()) return;
  // Unchanged here but changed on disk: show what is on disk now.
  if (album_.ChangedOnDisk()) {
    const std::wstring name = album_.name();
    if (ReloadFromDisk()) status_.Say(L"\"" + name + L"\" was changed on disk and has been read again.");
  }
}

// An edit of the album's entries or exclusions: what they resolve to is read again.
void MainWindow::AlbumChanged() {
  RequestScan();
  UpdateControls();
  UpdatePreview();
}

void MainWindow::EntriesChanged(const std::vector<size_t>& select) {
  entries_.EntriesChanged(select);
  AlbumChanged();
}

void MainWindow::RemoveEntries() {
  const std::vector<size_t> selected = entries_.Selected();
  if (selected.empty()) return;
  AlbumDocument& document = album_.document();
  document.RemoveEntries(selected);
  const size_t next = std::min(selected.front(), document.EntryCount() ? document.EntryCount() - 1 : 0);
  EntriesChanged(document.EntryCount() ? std::vector<size_t>{next} : std::vector<size_t>{});
}

void MainWindow::MoveSelected(int step) {
  const std::vector<size_t> selected = entries_.Selected();
  if (selected.empty()) return;
  if (step < 0 && selected.front() == 0) return;
  if (step > 0 && selected.back() + 1 >= album_.document().EntryCount()) return;
  MoveSelectedBefore(step < 0 ? selected.front() - 1 : selected.back() + 2);
}

void MainWindow::MoveSelectedBefore(size_t before) {
  const std::vector<size_t> selected = entries_.Selected();
  if (selected.empty()) return;
  EntriesChanged(album_.document().MoveEntries(selected, before));
}

void MainWindow::TakeBackExclusion() {
  const int selected = exclusions_.Selected();
  if (selected < 0) return;
  album_.document().RemoveExclusion(static_cast<size_t>(selected));
  AlbumChanged();
}

void MainWindow::SetSetting(albums::SettingId id, int value) {
  if (!album_.open() || album_.document().Setting(id) == value) return;
  album_.document().SetSetting(id, value);
  UpdateControls();
  UpdatePreview();  // the show as it is now chosen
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
  const bool wanted = previewing_ && album_.open() && !IsIconic(window_) && IsWindowVisible(window_);
  if (!wanted) {
    preview_.Stop();
    return;
  }
  if (const DWORD error = preview_.Play(album_.document(), text::FolderOf(album_.path())))
    status_.Say(L"The show cannot be previewed: " + ErrorText(error));
}

void MainWindow::RequestScan() {
  work_.RequestScan(album_.document().EntriesAndExclusions(), text::FolderOf(album_.path()));
}

void MainWindow::OnScanReady(std::unique_ptr<ScanResult> result) {
  if (!work_.IsCurrent(*result) || !album_.open()) return;
  const bool samePictures = scanned_ && scan_.pictures == result->scan.pictures;
  scan_ = std::move(result->scan);
  scanned_ = true;
  entries_.SetAlbum(&album_.document(), &scan_);
  if (!samePictures) {
    // Another set of pictures: the old requests are for places that now hold others.
    work_.DropPictureThumbnails();
    pictures_.SetPictures(&scan_.pictures);
  }
  UpdateTitle();
}

void MainWindow::OnThumbnailReady(std::unique_ptr<ThumbnailResult> result) {
  if (!work_.Keep(*result)) return;
  if (result->target == ThumbnailTarget::Albums)
    InvalidateRect(albumList_.list(), nullptr, FALSE);
  else
    pictures_.Redraw();
}

// ---- Input ----

void MainWindow::OnCommand(int command, int code, HWND control) {
  albums::SettingId setting;
  int value;
  if (settings_.Chosen(control, code, setting, value)) {
    SetSetting(setting, value);
    UpdateControls();
    return;
  }
  if (control && code != BN_CLICKED) return;
  const std::wstring albumFolder = text::FolderOf(album_.path());
  AlbumDocument& document = album_.document();
  switch (command) {
    case ID_ALBUM_NEW: NewAlbum(); break;
    case ID_ALBUM_RENAME: RenameAlbum(); break;
    case ID_ALBUM_DUPLICATE: DuplicateAlbum(); break;
    case ID_ALBUM_DELETE: DeleteAlbum(); break;
    case ID_ALBUM_SAVE: Save(); break;
    case ID_ALBUM_USE: UseForSaver(); break;
    case ID_ALBUM_PLAY: Play(); break;
    case ID_ALBUM_REFRESH: {
      const int row = albumList_.Selected();
      RefreshAlbums(row >= 0 ? catalog_.albums[row].name : text::NameOf(album_.path()));
      if (album_.open()) RequestScan();
      break;
    }
    case ID_FILE_EXIT: PostMessageW(window_, WM_CLOSE, 0, 0); break;
    case ID_ENTRY_REMOVE: RemoveEntries(); break;
    case ID_ENTRY_UP: MoveSelected(-1); break;
    case ID_ENTRY_DOWN: MoveSelected(+1); break;
    case ID_ORDER_LISTED: SetSetting(albums::SettingId::Order, int(albums::AlbumOrder::Listed)); break;
    case ID_ORDER_SHUFFLED: SetSetting(albums::SettingId::Order, int(albums::AlbumOrder::Shuffled)); break;
    case ID_VIEW_LIST:
    case ID_VIEW_GRID:
    case ID_VIEW_PREVIEW: ShowView(command); break;
    case ID_EXCLUDE_REMOVE: TakeBackExclusion(); break;
    case ID_DELETE_SELECTION:
      if (GetFocus() == albumList_.list())
        DeleteAlbum();
      else if (GetFocus() == entries_.list())
        RemoveEntries();
      else if (GetFocus() == exclusions_.list())
        TakeBackExclusion();
      break;
  }
  // The edits that ask first, each of the open album.
  if (!album_.open()) return;
  switch (command) {
    case ID_ENTRY_ADD_PICTURES:
      if (const auto added = AddPictures(window_, document, albumFolder); !added.empty()) EntriesChanged(added);
      break;
    case ID_ENTRY_ADD_FOLDER:
    case ID_ENTRY_ADD_FOLDER_TREE:
      if (const auto added = AddFolder(window_, document, albumFolder, command == ID_ENTRY_ADD_FOLDER_TREE);
          !added.empty())
        EntriesChanged(added);
      break;
    case ID_EXCLUDE_FOLDER:
      if (LeaveOutFolder(window_, document, albumFolder)) AlbumChanged();
      break;
    case ID_EXCLUDE_PICTURE:
      if (LeaveOutPictures(window_, document, albumFolder)) AlbumChanged();
      break;
    case ID_EXCLUDE_FOLDERS_NAMED:
      if (LeaveOutFoldersNamed(window_, document)) AlbumChanged();
      break;
    case ID_EXCLUDE_CHOSEN:
      if (LeaveOut(document, albumFolder, pictures_.Chosen())) AlbumChanged();
      break;
  }
}

LRESULT MainWindow::OnNotify(NMHDR* header) {
  if (header->hwndFrom == albumList_.list()) return OnAlbumListNotify(header);
  LRESULT result = 0;
  bool selectionChanged = false;
  if (entries_.OnNotify(window_, header, result, &selectionChanged)) {
    if (selectionChanged) UpdateControls();
    return result;
  }
  pictures_.OnNotify(header, result);
  return result;
}

LRESULT MainWindow::OnAlbumListNotify(NMHDR* header) {
  switch (header->code) {
    case NM_CUSTOMDRAW:
      return albumList_.OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
      if (!selecting_ && (change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
          !(change->uOldState & LVIS_SELECTED))
        OnAlbumChosen(change->iItem);
      UpdateControls();
      return 0;
    }
    case LVN_BEGINLABELEDITW: {
      const int row = reinterpret_cast<NMLVDISPINFOW*>(header)->item.iItem;
      if (row < 0 || row >= static_cast<int>(catalog_.albums.size())) return TRUE;
      renaming_ = catalog_.albums[row].name;
      return FALSE;
    }
    case LVN_ENDLABELEDITW: {
      auto* edit = reinterpret_cast<NMLVDISPINFOW*>(header);
      const std::wstring oldName = std::move(renaming_);
      renaming_.clear();
      // The row's own label only when it still shows that album; the refresh after a rename redraws the rest.
      const bool sameRow = catalog_.Row(oldName) == edit->item.iItem;
      return FinishRename(oldName, edit->item.pszText) && sameRow ? TRUE : FALSE;
    }
  }
  return 0;
}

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
