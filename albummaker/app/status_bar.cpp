/*
 * Runs a common status bar of two parts, Say writing the left one and ShowRenditions the right
 * one. Create leaves the bar undivided, so Resize has to run before the right part exists.
 */
#include "status_bar.h"

#include <commctrl.h>

#include "window_support.h"

namespace albummaker {
namespace {

constexpr int MessagePart = 0, RenditionPart = 1;

}  // namespace

bool StatusBar::Create(HWND parent, HINSTANCE instance, int id) {
  window_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  return window_ != nullptr;
}

void StatusBar::Resize(UINT dpi) {
  // The bar places itself along the parent's bottom on WM_SIZE, so this comes before its width is
  // read.
  SendMessageW(window_, WM_SIZE, 0, 0);
  RECT client;
  GetClientRect(window_, &client);
  // At 96 dpi a width of 1000 gives the edges 660 and -1, where -1 runs to the right border.
  const int edges[] = {std::max(0, static_cast<int>(client.right) - Scaled(340, dpi)), -1};
  SendMessageW(window_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
}

void StatusBar::Say(const std::wstring& text) {
  SendMessageW(window_, SB_SETTEXTW, MessagePart, reinterpret_cast<LPARAM>(text.c_str()));
}

void StatusBar::ShowRenditions(size_t throughRendition, size_t pictures) {
  const std::wstring text = RenditionCountText(throughRendition, pictures);
  SendMessageW(window_, SB_SETTEXTW, RenditionPart, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring RenditionCountText(size_t throughRendition, size_t pictures) {
  if (!throughRendition) return {};
  return std::to_wstring(throughRendition) + L" of " + Counted(pictures, L"picture", L"pictures") +
         (throughRendition == 1 ? L" is" : L" are") + L" shown through a rendition";
}

}  // namespace albummaker
