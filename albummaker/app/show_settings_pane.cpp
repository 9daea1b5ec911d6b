#include "show_settings_pane.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "window_support.h"

namespace albummaker {
namespace {

struct Choice {
  int value;
  const wchar_t* text;
};

struct SettingRow {
  albums::SettingId id;
  const wchar_t* label;
  std::vector<Choice> choices;
  int width96;  // of the list, at 96 dpi
};

using albums::SettingId;
using Field = albums::CaptionField;
using albums::CaptionOf;

// What the window offers for each setting. A setting's value that the album
// holds and no row offers (a duration of 1.25 s) is added to its list.
const std::vector<SettingRow>& Rows() {
  static const std::vector<SettingRow> rows = {
      {SettingId::Order, L"Order:", {{int(albums::AlbumOrder::Listed), L"As listed"},
                                     {int(albums::AlbumOrder::Shuffled), L"Shuffled"}}, 100},
      {SettingId::Transition, L"Transition:", {{int(albums::TransitionChoice::Mixed), L"Mixed"},
                                               {int(albums::TransitionChoice::Crossfade), L"Crossfade"},
                                               {int(albums::TransitionChoice::Wipe), L"Wipe"},
                                               {int(albums::TransitionChoice::Push), L"Push"},
                                               {int(albums::TransitionChoice::Dissolve), L"Dissolve"}}, 100},
      {SettingId::Duration, L"Length:", {{300, L"0.3 s"}, {500, L"0.5 s"}, {1000, L"1 s"}, {1500, L"1.5 s"},
                                         {2000, L"2 s"}, {3000, L"3 s"}}, 70},
      {SettingId::Motion, L"Pan and zoom:", {{int(albums::Motion::None), L"Off"},
                                             {int(albums::Motion::PanZoom), L"On"}}, 60},
      {SettingId::Enlarge, L"Enlarge small pictures:", {{1, L"Yes"}, {0, L"No"}}, 60},
      {SettingId::Caption, L"Caption:", {{int(albums::Caption::None), L"None"},
                                         {int(albums::Caption::Name), L"Name"},
                                         {int(albums::Caption::Date), L"Date"},
                                         {int(albums::Caption::Both), L"Name and date"},
                                         {int(CaptionOf({Field::Title})), L"Title"},
                                         {int(CaptionOf({Field::Title, Field::Date})), L"Title and date"},
                                         {int(CaptionOf({Field::Folder, Field::Name})), L"Folder and name"},
                                         {int(CaptionOf({Field::Name, Field::Date, Field::Time})),
                                          L"Name, date and time"},
                                         {int(CaptionOf({Field::Time})), L"Time"}}, 140},
      {SettingId::CaptionPlace, L"Caption in the:", {{int(albums::CaptionPlace::BottomRight), L"Bottom right"},
                                                      {int(albums::CaptionPlace::BottomLeft), L"Bottom left"},
                                                      {int(albums::CaptionPlace::TopRight), L"Top right"},
                                                      {int(albums::CaptionPlace::TopLeft), L"Top left"}}, 110},
      {SettingId::Fill, L"Beside the picture:", {{int(albums::Fill::Black), L"Black"},
                                                 {int(albums::Fill::Blur), L"Blurred picture"}}, 120},
      {SettingId::Screens, L"Monitors:", {{int(albums::Screens::Same), L"Same picture on all"},
                                          {int(albums::Screens::Each), L"A picture on each"}}, 150},
      {SettingId::Pairs, L"Two portraits side by side:", {{0, L"No"}, {1, L"Yes"}}, 60},
  };
  return rows;
}

// "1.25 s" for a value no row offers: the album's own line, in the window's words.
std::wstring ValueText(SettingId id, int value) {
  const std::wstring line = albums::SettingLine(id, value);
  std::wstring text = line.substr(line.find(L'=') + 2);
  if (id == SettingId::Duration) text += L" s";
  return text;
}

void AddChoice(HWND list, const std::wstring& text, int value) {
  const LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (index >= 0) SendMessageW(list, CB_SETITEMDATA, index, value);
}

void FillList(HWND list, const SettingRow& row) {
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const Choice& choice : row.choices) AddChoice(list, choice.text, choice.value);
}

}  // namespace

void ShowSettingsPane::Create(HWND parent, HINSTANCE instance) {
  for (const SettingRow& row : Rows()) {
    Control& control = controls_.emplace_back();
    control.label = CreateWindowExW(0, WC_STATICW, row.label, WS_CHILD | WS_VISIBLE | SS_RIGHT | SS_NOPREFIX, 0, 0, 0,
                                    0, parent, nullptr, instance, nullptr);
    control.list = CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL,
                                   0, 0, 0, 0, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(SettingControlId(row.id))), instance,
                                   nullptr);
    FillList(control.list, row);
  }
}

int ShowSettingsPane::Layout(HDWP& positions, int left, int top, int width, UINT dpi, HFONT font) {
  const int gap = Scaled(6, dpi), height = Scaled(26, dpi);
  int x = left, y = top;
  for (size_t i = 0; i < controls_.size(); ++i) {
    const SettingRow& row = Rows()[i];
    const int labelWidth = TextSize(controls_[i].label, font, row.label).cx + Scaled(4, dpi);
    const int listWidth = Scaled(row.width96, dpi);
    if (x > left && x + labelWidth + gap + listWidth > left + width) {
      x = left;
      y += height + gap;
    }
    positions = DeferWindowPos(positions, controls_[i].label, nullptr, x, y + Scaled(5, dpi), labelWidth,
                               height - Scaled(5, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    x += labelWidth + gap;
    positions = DeferWindowPos(positions, controls_[i].list, nullptr, x, y, listWidth, Scaled(200, dpi),
                               SWP_NOZORDER | SWP_NOACTIVATE);
    x += listWidth + gap * 3;
  }
  return y + height;
}

void ShowSettingsPane::Show(const AlbumDocument* document) {
  for (size_t i = 0; i < controls_.size(); ++i) {
    const SettingRow& row = Rows()[i];
    HWND list = controls_[i].list;
    EnableWindow(list, document != nullptr);
    const int value = document ? document->Setting(row.id) : albums::SettingOf(row.id).read(albums::AlbumText{});
    int found = -1;
    const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int item = 0; item < count && found < 0; ++item)
      if (static_cast<int>(SendMessageW(list, CB_GETITEMDATA, item, 0)) == value) found = item;
    if (found < 0) {
      FillList(list, row);
      AddChoice(list, ValueText(row.id, value), value);
      found = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)) - 1;
    }
    SendMessageW(list, CB_SETCURSEL, found, 0);
  }
}

bool ShowSettingsPane::Chosen(HWND control, int code, albums::SettingId& id, int& value) const {
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].list != control) continue;
    if (code != CBN_SELCHANGE) return false;
    const LRESULT item = SendMessageW(control, CB_GETCURSEL, 0, 0);
    if (item < 0) return false;
    id = Rows()[i].id;
    value = static_cast<int>(SendMessageW(control, CB_GETITEMDATA, item, 0));
    return true;
  }
  return false;
}

}  // namespace albummaker
