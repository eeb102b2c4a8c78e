// What Windows reads from kite.exe before it runs a line of it: the version block with the
// product's name, the icon, and the manifest (no elevation asked, Windows 10 and 11 supported,
// per-monitor DPI aware). KITE_EXE names the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring program() {
  const char* path = std::getenv("KITE_EXE");
  if (path == nullptr) return {};
  return std::wstring(path, path + std::char_traits<char>::length(path));
}

std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
    return L"(absent)";
  }
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(ProgramResources, VersionBlockNamesTheProductAndItsVersion) {
  const auto exe = program();
  ASSERT_FALSE(exe.empty()) << "KITE_EXE is not set";
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version block";
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
  EXPECT_EQ(version_string(block, L"ProductName"), L"Kite Vuvovod Zozovovaz");
  EXPECT_EQ(version_string(block, L"ProductVersion"), L"1.0.0");
  EXPECT_EQ(version_string(block, L"FileVersion"), L"1.0.0");
  EXPECT_EQ(version_string(block, L"OriginalFilename"), L"kite.exe");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

struct Loaded {
  HMODULE module = nullptr;
  explicit Loaded(const std::wstring& path)
      : module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Loaded() {
    if (module != nullptr) ::FreeLibrary(module);
  }
};

TEST(ProgramResources, IconFromTheLogoInSeveralSizes) {
  const auto exe = program();
  ASSERT_FALSE(exe.empty()) << "KITE_EXE is not set";
  EXPECT_GE(::ExtractIconExW(exe.c_str(), -1, nullptr, nullptr, 0), 1u) << "no icon";
  Loaded image(exe);
  ASSERT_NE(image.module, nullptr);
  const HRSRC group = ::FindResourceW(image.module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  // The group directory: reserved, type, count, then one entry per image.
  const auto* directory = static_cast<const WORD*>(::LockResource(::LoadResource(image.module, group)));
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory[1], 1) << "not an icon group";
  EXPECT_GE(directory[2], 4) << "too few sizes for the taskbar, title and file views";
}

TEST(ProgramResources, ManifestAsksNoElevationAndDeclaresTheSystemsAndDpiAwareness) {
  const auto exe = program();
  ASSERT_FALSE(exe.empty()) << "KITE_EXE is not set";
  Loaded image(exe);
  ASSERT_NE(image.module, nullptr);
  const HRSRC found = ::FindResourceW(image.module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const auto* data = static_cast<const char*>(::LockResource(::LoadResource(image.module, found)));
  const std::string manifest(data, ::SizeofResource(image.module, found));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos)
      << "Windows 10 and 11 not declared";
  EXPECT_NE(manifest.find(">PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find(">true/pm<"), std::string::npos);
}

}  // namespace
