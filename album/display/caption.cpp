#include "caption.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "win/dib_section.h"
#include "win/scoped_handles.h"

namespace album_display {
namespace {

constexpr int CaptionPoints = 12;
constexpr int SmallestReadablePixels = 7;

std::wstring NameOf(const wchar_t* path) {
  std::wstring name(path);
  const size_t folder = name.find_last_of(L"\\/:");
  if (folder != std::wstring::npos) name.erase(0, folder + 1);
  const size_t ending = name.find_last_of(L'.');
  if (ending != std::wstring::npos && ending > 0) name.erase(ending);
  return name;
}

std::wstring DateOf(const wchar_t* path, const PhotoFacts& facts) {
  SYSTEMTIME day{};
  if (facts.dated) {
    day.wYear = static_cast<WORD>(facts.taken.year);
    day.wMonth = static_cast<WORD>(facts.taken.month);
    day.wDay = static_cast<WORD>(facts.taken.day);
  } else {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    FILETIME local;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &attributes) ||
        !FileTimeToLocalFileTime(&attributes.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &day))
      return {};
  }
  wchar_t text[128];
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &day, nullptr, text, 128)) return {};
  return text;
}

// The name of the folder the picture is in; empty at a drive's root.
std::wstring FolderNameOf(const wchar_t* path) {
  std::wstring folder(path);
  const size_t slash = folder.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  folder.erase(slash);
  const size_t parent = folder.find_last_of(L"\\/:");
  if (parent != std::wstring::npos) folder.erase(0, parent + 1);
  return folder;
}

}  // namespace

LocalClock& CurrentLocalClock() {
  static LocalClock clock = [] {
    SYSTEMTIME local;
    GetLocalTime(&local);
    FILETIME units{};
    SystemTimeToFileTime(&local, &units);
    return ULONGLONG{units.dwHighDateTime} << 32 | units.dwLowDateTime;
  };
  return clock;
}

SYSTEMTIME LocalTimeAt(ULONGLONG localTime) {
  const FILETIME units{static_cast<DWORD>(localTime), static_cast<DWORD>(localTime >> 32)};
  SYSTEMTIME time{};
  FileTimeToSystemTime(&units, &time);
  return time;
}

std::wstring ShortTimeText(const SYSTEMTIME& time, LCID locale) {
  // The short time picture is what the user sets as "short time" (systems
  // before it had only the long one: then that one without its seconds).
  wchar_t picture[80];
  const bool shortPicture = GetLocaleInfoW(locale, LOCALE_SSHORTTIME, picture, 80) > 1;
  wchar_t text[128];
  if (!GetTimeFormatW(locale, shortPicture ? 0 : TIME_NOSECONDS, &time, shortPicture ? picture : nullptr, text,
                      128))
    return {};
  return text;
}

bool CaptionLine::HasTime() const {
  return std::any_of(parts.begin(), parts.end(), [](const Part& part) { return part.time; });
}

std::wstring CaptionLine::TextAt(const SYSTEMTIME& now) const {
  std::wstring text;
  for (const Part& part : parts) {
    const std::wstring piece = part.time ? ShortTimeText(now) : part.text;
    if (piece.empty()) continue;
    if (!text.empty()) text += L"  \u2013  ";
    text += piece;
  }
  return text;
}

CaptionLine CaptionLineOf(albums::Caption caption, const wchar_t* path, const PhotoFacts& facts) {
  CaptionLine line;
  const bool known = path && *path;  // a picture of no known file says nothing of itself; the time it tells
  for (int i = 0; i < albums::MaxCaptionFields; ++i) {
    CaptionLine::Part part;
    const auto field = static_cast<albums::CaptionField>(albums::CaptionFieldAt(caption, i));
    if (!known && field != albums::CaptionField::Time) continue;
    switch (field) {
      case albums::CaptionField::Name:
        part.text = NameOf(path);
        break;
      case albums::CaptionField::Date:
        part.text = DateOf(path, facts);
        break;
      case albums::CaptionField::Title:
        part.text = facts.title;
        break;
      case albums::CaptionField::Folder:
        part.text = FolderNameOf(path);
        break;
      case albums::CaptionField::Time:
        part.time = true;
        break;
    }
    if (part.time || !part.text.empty()) line.parts.push_back(std::move(part));
  }
  return line;
}

std::wstring CaptionText(albums::Caption caption, const wchar_t* path, const PhotoFacts& facts,
                         const SYSTEMTIME* now) {
  return CaptionLineOf(caption, path, facts).TextAt(now ? *now : LocalTimeAt(CurrentLocalClock()()));
}

CaptionImage DrawCaption(const std::wstring& text, int areaWidth, int areaHeight, int dpi, albums::CaptionPlace place) {
  CaptionImage caption;
  caption.place = place;
  if (text.empty() || areaWidth <= 0 || areaHeight <= 0) return caption;
  const int textHeight = std::min(MulDiv(CaptionPoints, dpi > 0 ? dpi : 96, 72), areaHeight / 16);
  if (textHeight < SmallestReadablePixels) return caption;
  const int shadow = std::max(1, textHeight / 8);  // the shadow's reach around each stroke
  caption.margin = std::max(2, textHeight / 2);

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW face{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) face = metrics.lfMessageFont;
  face.lfHeight = -textHeight;
  face.lfWidth = 0;
  face.lfWeight = FW_SEMIBOLD;
  face.lfQuality = ANTIALIASED_QUALITY;  // grey-scale: the caption lies over any colour
  // Declared before the DC, so that the DC lets go of them before they go.
  const win::GdiObject<HFONT> font(CreateFontIndirectW(&face));
  const win::MemoryDc dc;
  if (!font.get() || !dc.get()) return caption;
  SelectObject(dc.get(), font.get());
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &measured,
            DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  const int width = std::min<int>(measured.right + 2 * shadow, areaWidth / 2);
  const int height = std::max<int>(measured.bottom, textHeight) + 2 * shadow;
  if (width <= 2 * shadow) return caption;

  // White text on black gives the coverage of each pixel.
  uint32_t* bits = nullptr;
  const win::GdiObject<HBITMAP> bitmap(win::CreateTopDownDibSection(width, height, &bits));
  if (!bitmap.get()) return caption;
  SelectObject(dc.get(), bitmap.get());
  SetBkMode(dc.get(), TRANSPARENT);
  SetTextColor(dc.get(), RGB(255, 255, 255));
  RECT box{shadow, shadow, width - shadow, height - shadow};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &box,
            DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_VCENTER | DT_LEFT);
  GdiFlush();
  const uint32_t* drawn = bits;
  const size_t count = size_t(width) * height;
  std::vector<int> coverage(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = drawn[i];
    coverage[i] = std::max({int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)});
  }

  // The shadow: the coverage spread over a box of shadow pixels each way
  // (two passes), darkening what lies under and around the strokes.
  std::vector<int> across(count), spread(count);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int sum = 0;
      for (int k = std::max(0, x - shadow); k <= std::min(width - 1, x + shadow); ++k) sum += coverage[y * width + k];
      across[y * width + x] = sum;
    }
  const int boxArea = (2 * shadow + 1) * (2 * shadow + 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int sum = 0;
      for (int k = std::max(0, y - shadow); k <= std::min(height - 1, y + shadow); ++k) sum += across[k * width + x];
      spread[y * width + x] = std::min(255, sum * 3 / boxArea);
    }
  caption.pixels.width = width;
  caption.pixels.height = height;
  caption.pixels.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t text = static_cast<uint32_t>(coverage[i]);
    const uint32_t shade = static_cast<uint32_t>(spread[i]) * 200 / 255;  // the shadow at most 78% dark
    const uint32_t alpha = text + shade * (255 - text) / 255;
    caption.pixels.pixels[i] = alpha << 24 | text << 16 | text << 8 | text;
  }
  return caption;
}

namespace {

// Where the whole caption lies in area, before any clipping.
RECT UnclippedRect(const CaptionImage& caption, const RECT& area) {
  const int width = caption.pixels.width, height = caption.pixels.height;
  const bool left = caption.place == albums::CaptionPlace::BottomLeft || caption.place == albums::CaptionPlace::TopLeft;
  const bool top = caption.place == albums::CaptionPlace::TopLeft || caption.place == albums::CaptionPlace::TopRight;
  const int x = left ? area.left + caption.margin : area.right - caption.margin - width;
  const int y = top ? area.top + caption.margin : area.bottom - caption.margin - height;
  return RECT{x, y, x + width, y + height};
}

}  // namespace

RECT CaptionRect(const CaptionImage& caption, const RECT& area) {
  if (caption.pixels.width <= 0 || caption.pixels.height <= 0) return RECT{0, 0, 0, 0};
  RECT rect = UnclippedRect(caption, area);
  IntersectRect(&rect, &rect, &area);
  return rect;
}

CaptionBackground KeepUnderCaption(const CaptionImage& caption, const uint32_t* frame, int frameWidth,
                                   const RECT& area) {
  CaptionBackground background;
  const RECT rect = CaptionRect(caption, area);
  if (IsRectEmpty(&rect)) return background;
  background.band = RECT{area.left, rect.top, area.right, rect.bottom};
  const size_t width = size_t(area.right - area.left);
  background.pixels.resize(width * size_t(rect.bottom - rect.top));
  for (int y = rect.top; y < rect.bottom; ++y)
    std::memcpy(background.pixels.data() + size_t(y - rect.top) * width, frame + size_t(y) * frameWidth + area.left,
                width * 4);
  return background;
}

bool ReplaceCaption(const CaptionBackground& background, const CaptionImage& caption, uint32_t* frame,
                    int frameWidth, const RECT& area) {
  const RECT& band = background.band;
  const size_t width = size_t(band.right - band.left);
  for (int y = band.top; y < band.bottom; ++y)
    std::memcpy(frame + size_t(y) * frameWidth + band.left, background.pixels.data() + size_t(y - band.top) * width,
                width * 4);
  const RECT rect = CaptionRect(caption, area);
  if (IsRectEmpty(&rect)) return true;
  if (rect.top < band.top || rect.bottom > band.bottom || rect.left < band.left || rect.right > band.right)
    return false;
  BlendCaption(caption, frame, frameWidth, area);
  return true;
}

void BlendCaption(const CaptionImage& caption, uint32_t* frame, int frameWidth, const RECT& area) {
  const RECT rect = CaptionRect(caption, area);
  if (IsRectEmpty(&rect)) return;
  const RECT whole = UnclippedRect(caption, area);
  const int offsetX = rect.left - whole.left;
  const int offsetY = rect.top - whole.top;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const uint32_t* in = caption.pixels.pixels.data() + size_t(y - rect.top + offsetY) * caption.pixels.width + offsetX;
    uint32_t* out = frame + size_t(y) * frameWidth + rect.left;
    for (int x = 0; x < rect.right - rect.left; ++x) {
      const uint32_t over = in[x], keep = 255 - (over >> 24);
      if (keep == 255) continue;
      const uint32_t under = out[x];
      const uint32_t redBlue = (((under & 0xFF00FF) * keep + 0x800080) >> 8 & 0xFF00FF) + (over & 0xFF00FF);
      const uint32_t green = (((under >> 8) & 0xFF) * keep + 0x80) >> 8 << 8;
      out[x] = redBlue + green + (over & 0xFF00);
    }
  }
}

}  // namespace album_display
