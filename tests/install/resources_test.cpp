// The version resource of every program and DLL we ship, and the manifest of
// the programs, read from the built files of both architectures.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

struct Shipped {
  const char* arch;   // "x64" or "x86"
  std::string file;   // Z:/... path of the built file
  bool manifest;      // a program that carries our manifest
  std::string description;
};

void PrintTo(const Shipped& s, std::ostream* out) { *out << s.arch << " " << s.file; }

std::vector<Shipped> AllShipped() {
  std::vector<Shipped> all;
  for (const char* arch : {"x64", "x86"}) {
    const std::string bin = std::string(arch) == "x64" ? PELLMAR_X64_BIN : PELLMAR_X86_BIN;
    all.push_back({arch, bin + "/PellmarSlideShow.scr", true, "Pellmar Slide Show"});
    all.push_back({arch, bin + "/pmalbum.dll", false, "Pellmar Slide Show album library"});
    all.push_back({arch, bin + "/KoDll.dll", false, "Pellmar Slide Show image loader"});
    all.push_back({arch, std::string(arch) == "x64" ? PELLMAR_X64_ALBUM_MAKER : PELLMAR_X86_ALBUM_MAKER,
                   true, "Pellmar Albums"});
  }
  return all;
}

std::string VersionString(const std::vector<BYTE>& block, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return "";
  return std::string(value, length && value[length - 1] == '\0' ? length - 1 : length);
}

class ShippedFile : public testing::TestWithParam<Shipped> {};

TEST_P(ShippedFile, VersionResourceFromTheProductVersion) {
  const std::string& file = GetParam().file;
  DWORD size = GetFileVersionInfoSizeA(file.c_str(), nullptr);
  ASSERT_GT(size, 0u) << file << ": no version resource, or not built (build x86 and x64 first)";
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  const DWORD high = MAKELONG(PELLMAR_VERSION_MINOR, PELLMAR_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, PELLMAR_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  const bool isDll = file.size() > 4 && lstrcmpiA(file.c_str() + file.size() - 4, ".dll") == 0;
  EXPECT_EQ(fixed->dwFileType, isDll ? static_cast<DWORD>(VFT_DLL) : static_cast<DWORD>(VFT_APP));

  const std::string version = PELLMAR_VERSION ".0";
  EXPECT_EQ(VersionString(block, "CompanyName"), "Pellmar");
  EXPECT_EQ(VersionString(block, "ProductName"), "Pellmar Slide Show");
  EXPECT_EQ(VersionString(block, "FileDescription"), GetParam().description);
  EXPECT_EQ(VersionString(block, "FileVersion"), version);
  EXPECT_EQ(VersionString(block, "ProductVersion"), version);
  const std::string name = file.substr(file.find_last_of("\\/") + 1);
  EXPECT_EQ(VersionString(block, "OriginalFilename"), name);
}

TEST_P(ShippedFile, ManifestOfTheProgramsOnly) {
  const std::string& file = GetParam().file;
  HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(module) << file << " not built";
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  std::string text;
  if (found) {
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    text.assign(data, SizeofResource(module, found));
  }
  FreeLibrary(module);
  if (!GetParam().manifest) {
    EXPECT_TRUE(text.empty()) << "a DLL takes the manifest of the program that loads it";
    return;
  }
  ASSERT_FALSE(text.empty()) << "no manifest";
  const std::string architecture = std::string(GetParam().arch) == "x64" ? "amd64" : "x86";
  const std::vector<std::string> required = {
      "processorArchitecture=\"" + architecture + "\"",
      // Pixels, not stretched bitmaps, on scaled displays.
      "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2",
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
      // Common controls 6.
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      "publicKeyToken=\"6595b64144ccf1df\"",
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
  };
  for (const std::string& part : required) {
    std::string::size_type at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
  }
}

INSTANTIATE_TEST_SUITE_P(Built, ShippedFile, testing::ValuesIn(AllShipped()),
                         [](const testing::TestParamInfo<Shipped>& info) {
                           std::string name = info.param.arch + std::string("_") +
                                              info.param.file.substr(info.param.file.find_last_of("\\/") + 1);
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
