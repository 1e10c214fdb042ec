// The program's resources read back as Windows reads them: a test program
// built with the same .rc as the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Reads the version block, icon group and manifest back out of the running executable and compares
// them with fixed expectations. The version test goes through the executable's path, because the
// version API takes a file name, while the icon and manifest tests look in the loaded module
// through a null handle. The tests share no state, so their order does not matter.
std::wstring ownPath() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// A missing name yields "(absent)", so a comparison fails with readable text and the CompanyName
// check can test for mere presence.
std::wstring versionText(const std::vector<char>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
    return L"(absent)";
  // The reported length counts the terminating null: 8 for "Tarvolo", so 7 characters are copied
  // out of the block.
  return std::wstring(value, length ? length - 1 : 0);
}

TEST(Resources, TheVersionBlock) {
  DWORD ignored = 0;
  const std::wstring path = ownPath();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  EXPECT_EQ(versionText(block, L"ProductName"), L"Tarvolo");
  EXPECT_EQ(versionText(block, L"FileDescription"), L"Tarvolo");
  EXPECT_EQ(versionText(block, L"InternalName"), L"Tarvolo");
  EXPECT_EQ(versionText(block, L"OriginalFilename"), L"Tarvolo.exe");
  // The empty wide literal joins the macro's literal at compile time and makes the whole text
  // wide.
  EXPECT_EQ(versionText(block, L"FileVersion"), L"" TARVOLO_VERSION_TEXT);
  EXPECT_EQ(versionText(block, L"ProductVersion"), L"" TARVOLO_VERSION_TEXT);
  EXPECT_NE(versionText(block, L"CompanyName"), L"(absent)");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD packs two 16-bit parts, high part first, so the two together read 1.1.29.39.
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD((1 << 16) | 1));
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD((29 << 16) | 39));
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
}

#pragma pack(push, 2)
struct IconGroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
// Two-byte packing keeps an entry at 14 bytes; default alignment would pad it to 16 and misplace
// each entry after the first.
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// A name may be an integer packed into the pointer, so 101 would become "#101".
BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  auto* first = reinterpret_cast<std::wstring*>(found);
  *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
  return FALSE;  // the first is enough
}

TEST(Resources, TheIconGroupIsTheFirstAndHasSixSizes) {
  // Explorer shows the first icon group; Qt gives its windows IDI_ICON1.
  std::wstring first;
  // The result goes unchecked because a callback that stops early makes the call return FALSE.
  EnumResourceNamesW(nullptr, MAKEINTRESOURCEW(14), firstName, reinterpret_cast<LONG_PTR>(&first));
  EXPECT_EQ(first, L"IDI_ICON1");
  for (const int side : {16, 32, 48, 256}) {
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, side, side, 0);
    EXPECT_NE(icon, nullptr) << side;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info)) << side;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, side);
    // GetIconInfo hands over copies of the bitmaps, which the caller must delete; a monochrome
    // icon has no colour bitmap.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(static_cast<HICON>(icon));
  }

  HRSRC found = FindResourceW(nullptr, L"IDI_ICON1", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(found, nullptr);
  const auto* group =
      static_cast<const IconGroupHeader*>(LockResource(LoadResource(nullptr, found)));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->count, 6);
  const auto* entries = reinterpret_cast<const IconGroupEntry*>(group + 1);
  std::vector<int> sizes;
  for (int i = 0; i < group->count; ++i) {
    // A byte cannot hold 256, so that width is stored as 0.
    sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(3)),
              nullptr);  // RT_ICON
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST(Resources, TheManifest) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  // Resource data has no guaranteed terminating null, so the length comes from the resource's
  // size.
  const std::string manifest(text, SizeofResource(nullptr, found));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

}  // namespace
