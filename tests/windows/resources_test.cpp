// The resources of a Kelvor executable for Windows, read back from this test
// executable, which links them the way every such executable does.
#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "platform/win32/window_icon.hpp"

namespace {

using kelvor::platform::windows::icon_extent;
using kelvor::platform::windows::kApplicationIconId;
using kelvor::platform::windows::load_window_icon;

#pragma pack(push, 2)
// Both structs overlay bytes of the resource, so the 2-byte packing fixes the stride: a
// GroupIconEntry is 14 bytes. With default alignment its DWORD would pad it to 16, and each entry
// after the first would be read from the wrong offset.
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Returns a view straight into the loaded executable, with nothing to free; it stays valid while
// the module is loaded, here for the whole process. A resource that can't be found or loaded gives
// an empty view, which callers test by size.
std::string_view resource_bytes(LPCWSTR name, LPCWSTR type) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(self, found);
  if (loaded == nullptr) return {};
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(self, found)};
}

std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A truncated path returns the full buffer size, so only a smaller n means that it fitted;
    // otherwise the buffer doubles, 260 to 520 and so on. On failure n is 0 and the path comes
    // back empty.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// An empty result stands for either call failing. VerQueryValueW hands out pointers into this
// block, so it must outlive whatever is queried from it.
std::vector<char> version_block() {
  std::wstring path = module_path();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
  return block;
}

std::wstring version_string(std::vector<char>& block, const std::wstring& key) {
  // The key is the language, 0000, followed by the code page, 04b0, in hex: the same pair
  // version_record checks under Translation.
  std::wstring query = L"\\StringFileInfo\\000004b0\\" + key;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || value == nullptr) {
    return L"<missing>";
  }
  // The length counts characters with the terminator, so "Kelvor" arrives as 7 and the loop below
  // trims it to 6.
  std::wstring text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

TEST_CASE(icon_group_has_six_32bpp_images) {
  std::string_view group = resource_bytes(MAKEINTRESOURCEW(kApplicationIconId), RT_GROUP_ICON);
  REQUIRE(group.size() >= sizeof(GroupIconHeader));
  GroupIconHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  CHECK_EQ(header.type, WORD{1});
  REQUIRE(header.count == 6);
  // With a 6-byte header this asks for 6 + 6 * 14 = 90 bytes before any entry is read.
  REQUIRE(group.size() >= sizeof header + 6 * sizeof(GroupIconEntry));
  std::vector<int> sides;
  for (int i = 0; i < 6; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    // A byte can't hold 256, so the format stores that side as 0.
    int side = entry.width == 0 ? 256 : entry.width;
    CHECK_EQ(entry.height, entry.width);
    CHECK_EQ(entry.bit_count, WORD{32});
    sides.push_back(side);
    // The image itself: a 32 bits per pixel bitmap of that size.
    std::string_view image = resource_bytes(MAKEINTRESOURCEW(entry.id), RT_ICON);
    REQUIRE(image.size() == entry.bytes);
    REQUIRE(image.size() >= sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER bitmap;
    std::memcpy(&bitmap, image.data(), sizeof bitmap);
    CHECK_EQ(bitmap.biWidth, LONG{side});
    // An icon's bitmap header counts the colour rows and the mask rows together: the 32-pixel
    // image says 64.
    CHECK_EQ(bitmap.biHeight, LONG{2 * side});
    CHECK_EQ(bitmap.biBitCount, WORD{32});
  }
  // The comparison is ordered, so the images must also be stored from smallest to largest.
  CHECK_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST_CASE(icon_loads_at_every_size) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  CHECK(LoadIconW(self, MAKEINTRESOURCEW(kApplicationIconId)) != nullptr);
  for (int side : {16, 24, 32, 48, 64, 256}) {
    auto icon = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(kApplicationIconId),
                                              IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
    CHECK(icon != nullptr);
    // Loaded without LR_SHARED, this icon belongs to the test; the LoadIconW one above is shared
    // and must not be destroyed.
    if (icon != nullptr) DestroyIcon(icon);
  }
}

TEST_CASE(window_icon_at_system_metrics) {
  HICON icon = load_window_icon(GetModuleHandleW(nullptr));
  REQUIRE(icon != nullptr);
  ICONINFO info{};
  REQUIRE(GetIconInfo(icon, &info));
  BITMAP colour{};
  GetObjectW(info.hbmColor, sizeof colour, &colour);
  // The metric goes through icon_extent here too, so a metric of 0 expects 32.
  CHECK_EQ(colour.bmWidth, LONG{icon_extent(GetSystemMetrics(SM_CXICON))});
  CHECK_EQ(colour.bmHeight, LONG{icon_extent(GetSystemMetrics(SM_CYICON))});
  // GetIconInfo creates copies of both bitmaps, which the caller has to delete apart from the
  // icon.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

TEST_CASE(icon_extent_falls_back_to_32) {
  CHECK_EQ(icon_extent(48), 48);
  CHECK_EQ(icon_extent(1), 1);
  CHECK_EQ(icon_extent(0), 32);
  CHECK_EQ(icon_extent(-5), 32);
}

TEST_CASE(version_record) {
  std::vector<char> block = version_block();
  REQUIRE(!block.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query yields the fixed, language-independent part of the record.
  REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  REQUIRE(fixed != nullptr && length >= sizeof *fixed);
  CHECK_EQ(fixed->dwSignature, DWORD{0xFEEF04BD});
  // The high word is the major number and the low word the minor.
  CHECK_EQ(fixed->dwFileVersionMS, DWORD{0x00000001});  // 0.1
  CHECK_EQ(fixed->dwFileVersionLS, DWORD{0x00000000});  // .0.0
  CHECK_EQ(fixed->dwProductVersionMS, DWORD{0x00000001});
  CHECK_EQ(fixed->dwProductVersionLS, DWORD{0x00000000});
  CHECK_EQ(fixed->dwFileOS, DWORD{VOS_NT_WINDOWS32});
  CHECK_EQ(fixed->dwFileType, DWORD{VFT_APP});

  CHECK_EQ(version_string(block, L"CompanyName"), std::wstring(L"Kelvor"));
  CHECK_EQ(version_string(block, L"FileDescription"), std::wstring(L"Kelvor"));
  CHECK_EQ(version_string(block, L"ProductName"), std::wstring(L"Kelvor"));
  CHECK_EQ(version_string(block, L"FileVersion"), std::wstring(L"0.1.0"));
  CHECK_EQ(version_string(block, L"ProductVersion"), std::wstring(L"0.1.0"));

  WORD* translation = nullptr;
  REQUIRE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                         reinterpret_cast<void**>(&translation), &length));
  // Here the length is in bytes: 4 is exactly one language and code page pair.
  REQUIRE(translation != nullptr && length == 4);
  CHECK_EQ(translation[0], WORD{0x0000});
  CHECK_EQ(translation[1], WORD{0x04b0});
}

TEST_CASE(manifest_depends_on_common_controls_6) {
  // In an executable, 1 is the manifest id Windows reads when it creates the process.
  std::string_view manifest = resource_bytes(MAKEINTRESOURCEW(1), RT_MANIFEST);
  REQUIRE(!manifest.empty());
  std::string text(manifest);
  CHECK(text.find("name=\"Microsoft.Windows.Common-Controls\"") != std::string::npos);
  CHECK(text.find("version=\"6.0.0.0\"") != std::string::npos);
  CHECK(text.find("processorArchitecture=\"*\"") != std::string::npos);
  CHECK(text.find("<dependentAssembly>") != std::string::npos);
}

}  // namespace

int main(int argc, char** argv) { return kelvor::test::run_all(argc, argv); }
