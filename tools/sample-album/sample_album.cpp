// The run command's sample show.
//   sample_album.exe FOLDER: writes generated landscapes in the picture
//     formats the saver shows, and an album file that lists them.
//   sample_album.exe --shots FOLDER SECONDS_PER_SLIDE: waits for the saver
//     window, then saves screenshots of nine slides (one twice, to show its
//     pan) and of one transition, each timed from the moment the screen
//     starts to change.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "picture_writers.h"
#include "psd_writer.h"
#include "wic_writer.h"
#include "win/scoped_handles.h"

namespace {

struct Color {
  double b, g, r;
};

Color Mix(Color a, Color b, double t) {
  return {a.b + (b.b - a.b) * t, a.g + (b.g - a.g) * t, a.r + (b.r - a.r) * t};
}

// 24-bit blue, green, red pixels, top-down rows.
struct Image {
  int width, height;
  std::vector<uint8_t> pixels;
  uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * 3]; }
};

struct Scene {
  const wchar_t* file;
  int width, height;
  Color skyTop, skyHorizon, sun, distantLand, nearLand;
  double sunX, sunY, horizon;  // fractions of the picture
  bool water;
  unsigned seed;
};

double Hash(unsigned seed, int i) {
  unsigned h = seed * 374761393u + unsigned(i) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// Smooth value noise along x, a few octaves: the outline of a ridge.
double Ridge(unsigned seed, double x) {
  double sum = 0, amplitude = 1, frequency = 3;
  for (int octave = 0; octave < 5; ++octave) {
    const double p = x * frequency;
    const int i = int(std::floor(p));
    const double f = p - i, s = f * f * (3 - 2 * f);
    sum += amplitude * (Hash(seed + octave, i) * (1 - s) + Hash(seed + octave, i + 1) * s);
    amplitude *= 0.5, frequency *= 2.1;
  }
  return sum / 1.9;
}

Image Render(const Scene& scene) {
  Image image{scene.width, scene.height, std::vector<uint8_t>(size_t(scene.width) * scene.height * 3)};
  const int horizon = int(scene.height * scene.horizon);
  const double sunRadius = scene.height * 0.06;
  auto sky = [&](int x, int y) {
    Color c = Mix(scene.skyTop, scene.skyHorizon, std::pow(double(y) / horizon, 1.5));
    const double d = std::hypot(x - scene.sunX * scene.width, y - scene.sunY * scene.height);
    const double glow = std::exp(-d / (sunRadius * 3));
    c = Mix(c, scene.sun, d < sunRadius ? 1.0 : glow * 0.8);
    return c;
  };
  // Three ridges, paler with distance.
  std::vector<int> ridge[3];
  for (int layer = 0; layer < 3; ++layer) {
    ridge[layer].resize(scene.width);
    for (int x = 0; x < scene.width; ++x) {
      const double height = (0.12 + 0.1 * layer) * scene.height * Ridge(scene.seed + 17 * layer, double(x) / scene.width);
      ridge[layer][x] = horizon - int(height * (1.6 - 0.4 * layer));
    }
  }
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      Color c;
      if (y < horizon) {
        c = sky(x, y);
        for (int layer = 0; layer < 3; ++layer) {
          if (y >= ridge[layer][x]) {
            const double distance = 1.0 - layer / 2.0;
            const double shade = 0.85 + 0.15 * Ridge(scene.seed + 99, (x + y * 0.3) / 40.0);
            Color land = Mix(scene.nearLand, scene.distantLand, distance);
            land = {land.b * shade, land.g * shade, land.r * shade};
            c = Mix(land, scene.skyHorizon, distance * 0.35);
          }
        }
      } else if (scene.water) {
        // The sky and the ridges mirrored, darker, broken by ripples.
        const int mirrored = std::max(0, 2 * horizon - y - 1);
        const int ripple = int(4 * std::sin(y * 0.9 + std::sin(x * 0.05) * 3));
        const int mx = std::clamp(x + ripple, 0, scene.width - 1);
        const uint8_t* above = image.at(mx, std::min(mirrored, horizon - 1));
        c = {above[0] * 0.7 + 20, above[1] * 0.7 + 15, above[2] * 0.7};
      } else {
        const double t = double(y - horizon) / (scene.height - horizon);
        c = Mix(scene.nearLand, {scene.nearLand.b * 0.4, scene.nearLand.g * 0.4, scene.nearLand.r * 0.4}, t);
        c = Mix(c, {40, 160, 90}, 0.2 * Ridge(scene.seed + 5, x / 25.0 + y / 9.0));
      }
      const double grain = (Hash(scene.seed + 7, y * scene.width + x) - 0.5) * 10;
      uint8_t* p = image.at(x, y);
      p[0] = uint8_t(std::clamp(c.b + grain, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(c.g + grain, 0.0, 255.0));
      p[2] = uint8_t(std::clamp(c.r + grain, 0.0, 255.0));
    }
  }
  return image;
}

// 8-bit pictures (GIF): a 6 x 7 x 6 colour cube with ordered dithering.
std::vector<uint8_t> Indexed(const Image& image, std::vector<WICColor>& palette) {
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b)
        palette.push_back(0xFF000000u | (r * 51u) << 16 | (g * 255u / 6) << 8 | b * 51u);
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<uint8_t> indices(size_t(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 3];
      const double d = (bayer[y & 3][x & 3] + 0.5) / 16.0;
      auto level = [&](uint8_t value, int levels) { return std::min(levels - 1, int(value * (levels - 1) / 255.0 + d)); };
      indices[size_t(y) * image.width + x] = uint8_t(level(p[2], 6) * 42 + level(p[1], 7) * 6 + level(p[0], 6));
    }
  return indices;
}

// Through the imaging component: 24-bit, or for GIF the indexed colour cube.
bool WriteWithWic(const std::wstring& path, const GUID& container, const Image& image) {
  const auto width = uint32_t(image.width), height = uint32_t(image.height);
  if (container != GUID_ContainerFormatGif) return WriteWithWic(container, path, width, height, image.pixels);
  std::vector<WICColor> palette;
  const std::vector<uint8_t> indices = Indexed(image, palette);
  return WriteIndexedWithWic(container, path, width, height, indices, palette);
}

bool WriteBytes(const std::wstring& path, const void* bytes, size_t size) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool written = fwrite(bytes, 1, size, file) == size;
  return fclose(file) == 0 && written;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) { return WriteBytes(path, bytes.data(), bytes.size()); }

bool WriteJpeg(const std::wstring& path, const Image& image) {
  const auto rgbRows = [&image](int y, uint8_t* row) {
    const uint8_t* bgr = &image.pixels[size_t(y) * image.width * 3];
    for (int x = 0; x < image.width; ++x, bgr += 3, row += 3) row[0] = bgr[2], row[1] = bgr[1], row[2] = bgr[0];
  };
  const std::vector<uint8_t> jpeg = EncodeJpeg({.width = image.width, .height = image.height, .quality = 90}, rgbRows);
  return WriteBytes(path, jpeg.data(), jpeg.size());
}

// One channel of the picture (0 blue, 1 green, 2 red), top-down.
std::vector<uint8_t> Channel(const Image& image, int channel) {
  std::vector<uint8_t> plane;
  for (size_t i = size_t(channel); i < image.pixels.size(); i += 3) plane.push_back(image.pixels[i]);
  return plane;
}

// Uncompressed 24-bit TGA, bottom-up rows.
bool WriteTga(const std::wstring& path, const Image& image) {
  std::vector<uint32_t> values;
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* bgr = &image.pixels[(size_t(y) * image.width + size_t(x)) * 3];
      values.push_back(uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0]);
    }
  }
  const auto bytes = fixtures::Tga({.width = uint32_t(image.width), .height = uint32_t(image.height), .values = values});
  return WriteBytes(path, bytes.data(), bytes.size());
}

// An RGB PSD, 8 bits per channel, uncompressed.
bool WritePsd(const std::wstring& path, const Image& image) {
  const auto bytes = psdtest::Encode({.width = uint32_t(image.width), .height = uint32_t(image.height),
                                      .channels = {Channel(image, 2), Channel(image, 1), Channel(image, 0)}});
  return WriteBytes(path, bytes.data(), bytes.size());
}

// A 24-bit PCX: three RLE-coded planes (red, green, blue) per line.
bool WritePcx(const std::wstring& path, const Image& image) {
  const uint32_t bytesPerLine = uint32_t(image.width + 1) & ~1u;
  const auto scanline = [&](uint32_t y) {
    fixtures::Bytes line(size_t(bytesPerLine) * 3, 0);
    for (int channel = 2; channel >= 0; --channel) {
      uint8_t* plane = &line[size_t(2 - channel) * bytesPerLine];
      for (int x = 0; x < image.width; ++x) plane[x] = image.pixels[(size_t(y) * image.width + size_t(x)) * 3 + size_t(channel)];
    }
    return line;
  };
  const auto bytes = fixtures::Pcx({.planes = 3, .width = uint32_t(image.width), .height = uint32_t(image.height),
                                    .bytesPerLine = bytesPerLine, .scanline = scanline});
  return WriteBytes(path, bytes.data(), bytes.size());
}

}  // namespace

// Samples a few points of the screen: enough to see a slide change.
struct ScreenSample {
  COLORREF points[5];
};

ScreenSample SampleScreen(HDC screen, int width, int height) {
  ScreenSample sample;
  const int xs[5] = {width / 2, width / 4, 3 * width / 4, width / 4, 3 * width / 4};
  const int ys[5] = {height / 2, height / 4, height / 4, 3 * height / 4, 3 * height / 4};
  for (int i = 0; i < 5; ++i) sample.points[i] = GetPixel(screen, xs[i], ys[i]);
  return sample;
}

// A new slide changes most of the points; the slow pan and zoom of one
// picture changes a point or two at most.
bool Differs(const ScreenSample& a, const ScreenSample& b) {
  int changed = 0;
  for (int i = 0; i < 5; ++i) {
    const COLORREF x = a.points[i], y = b.points[i];
    const int d = std::abs(int(GetRValue(x)) - GetRValue(y)) + std::abs(int(GetGValue(x)) - GetGValue(y)) +
                  std::abs(int(GetBValue(x)) - GetBValue(y));
    changed += d > 30;
  }
  return changed >= 3;
}

// The whole screen, top-down; empty when it could not be copied.
Image CaptureScreen(HDC screen, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return {};
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  Image image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t{3};
  for (int y = 0; y < height; ++y)
    memcpy(image.at(0, y), static_cast<uint8_t*>(bits) + y * stride, size_t(width) * 3);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return copied ? image : Image{};
}

int TakeShots(const std::wstring& folder, double secondsPerSlide) {
  for (int i = 0; i < 600 && !FindWindowA(nullptr, "Screen Saver"); ++i) Sleep(100);
  if (!FindWindowA(nullptr, "Screen Saver")) {
    fprintf(stderr, "sample_album: the saver window never came up\n");
    return 1;
  }
  HDC screen = GetDC(nullptr);
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // Waits until the screen starts to change (a transition begins), or gives up
  // after two slides' time; returns the tick count of the change.
  auto waitForChange = [&](const ScreenSample& from) {
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(2000 * secondsPerSlide) + 2000;
    while (GetTickCount64() < deadline && !Differs(SampleScreen(screen, width, height), from)) Sleep(15);
    return GetTickCount64();
  };
  // Pictures are encoded at the end, so that encoding never delays a capture.
  std::vector<std::pair<std::wstring, Image>> shots;
  auto shot = [&](ULONGLONG at, std::wstring name) {
    const LONGLONG wait = LONGLONG(at) - LONGLONG(GetTickCount64());
    if (wait > 0) Sleep(DWORD(wait));
    shots.emplace_back(std::move(name), CaptureScreen(screen, width, height));
  };
  ScreenSample current = SampleScreen(screen, width, height);
  for (int slide = 1; slide <= 9; ++slide) {
    const ULONGLONG change = waitForChange(current);
    if (slide == 4) shot(change + 400, L"slide-3-to-4-mid-transition.png");
    // A transition takes about a second; the slide stands well before the next one.
    shot(change + 1500, L"slide-" + std::to_wstring(slide) + L".png");
    // Every picture pans and zooms: the same slide a little later.
    if (slide == 5) shot(change + 2200, L"slide-5-later-in-its-pan.png");
    current = SampleScreen(screen, width, height);
  }
  int status = 0;
  for (const auto& [name, image] : shots) {
    const bool saved = !image.pixels.empty() && WriteWithWic(folder + name, GUID_ContainerFormatPng, image);
    fprintf(stderr, "%s %ls\n", saved ? "saved" : "FAILED", name.c_str());
    if (!saved) status = 1;
  }
  ReleaseDC(nullptr, screen);
  return status;
}

int wmain(int argc, wchar_t** argv) {
  const bool shots = argc == 4 && std::wstring(argv[1]) == L"--shots";
  if (argc != 2 && !shots) {
    fprintf(stderr, "usage: sample_album FOLDER | sample_album --shots FOLDER SECONDS_PER_SLIDE\n");
    return 2;
  }
  std::wstring folder = argv[shots ? 2 : 1];
  if (folder.back() != L'\\') folder += L'\\';
  CreateDirectoryW(folder.c_str(), nullptr);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  win::ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.out())))) {
    fprintf(stderr, "sample_album: no imaging component\n");
    return 1;
  }
  if (shots) return TakeShots(folder, _wtof(argv[3]));
  const Scene scenes[] = {
      {L"01 Sunset over the lake.jpg", 1600, 1067, {90, 40, 60}, {80, 150, 250}, {200, 240, 255}, {110, 70, 90}, {40, 30, 40}, 0.62, 0.52, 0.62, true, 1},
      {L"02 Alpine morning.png", 1600, 1000, {190, 120, 40}, {235, 210, 170}, {230, 250, 255}, {170, 140, 120}, {50, 90, 60}, 0.25, 0.18, 0.7, false, 2},
      {L"03 Desert dunes.bmp", 1280, 853, {200, 140, 60}, {190, 220, 245}, {220, 250, 255}, {120, 170, 220}, {60, 120, 190}, 0.8, 0.15, 0.66, false, 3},
      {L"04 Fjord at dusk.tif", 1500, 1000, {70, 30, 20}, {150, 110, 200}, {180, 220, 255}, {90, 60, 70}, {40, 40, 30}, 0.45, 0.55, 0.58, true, 4},
      {L"05 Green hills.gif", 1200, 800, {210, 150, 70}, {240, 225, 200}, {240, 250, 255}, {120, 150, 110}, {40, 130, 60}, 0.3, 0.2, 0.6, false, 5},
      {L"06 Tall pines.tga", 800, 1200, {150, 80, 30}, {220, 200, 180}, {235, 250, 255}, {110, 120, 90}, {30, 70, 30}, 0.5, 0.12, 0.75, false, 6},
      {L"07 Harbour evening.psd", 1500, 1000, {90, 40, 60}, {90, 140, 240}, {170, 220, 255}, {110, 80, 70}, {60, 40, 30}, 0.7, 0.35, 0.6, true, 7},
      {L"08 Autumn valley.pcx", 1400, 933, {30, 90, 180}, {230, 200, 170}, {225, 240, 255}, {60, 100, 150}, {30, 70, 110}, 0.35, 0.25, 0.64, false, 8},
  };
  std::string album =
      "# Sample album: generated landscapes in several picture formats, slowly panning and zooming, each with\r\n"
      "# its name and date in the corner\r\norder = listed\r\nmotion = panzoom\r\ncaption = both\r\n";
  int status = 0;
  for (const Scene& scene : scenes) {
    const std::wstring path = folder + scene.file;
    const Image image = Render(scene);
    const std::wstring ending = path.substr(path.size() - 4);
    bool written;
    if (ending == L".jpg")
      written = WriteJpeg(path, image);
    else if (ending == L".tga")
      written = WriteTga(path, image);
    else if (ending == L".psd")
      written = WritePsd(path, image);
    else if (ending == L".pcx")
      written = WritePcx(path, image);
    else
      written = WriteWithWic(path,
                             ending == L".png"   ? GUID_ContainerFormatPng
                             : ending == L".bmp" ? GUID_ContainerFormatBmp
                             : ending == L".tif" ? GUID_ContainerFormatTiff
                                                 : GUID_ContainerFormatGif,
                             image);
    fprintf(stderr, "%s %ls\n", written ? "wrote" : "FAILED", path.c_str());
    if (!written) {
      status = 1;
      continue;
    }
    char name[MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, scene.file, -1, name, MAX_PATH, nullptr, nullptr);
    album += std::string(name) + "\r\n";
  }
  if (!WriteBytes(folder + L"sample.abm", album)) status = 1;
  return status;
}
