// ShowReport on a visible window station: the message box it asks for, seen
// through the program's own import of MessageBoxW, which the test points at
// a stand-in for the time of each case (wine shows MB_RTLREADING and
// MB_RIGHT no differently, so only the call itself tells).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/shown_report.h"
#include "platform/win32/unseen_report.h"

namespace platform {
namespace {

std::wstring shown_text;
std::wstring shown_title;
UINT shown_type = 0;
int calls = 0;

int WINAPI StandIn(HWND, LPCWSTR text, LPCWSTR title, UINT type) {
  shown_text = text;
  shown_title = title;
  shown_type = type;
  ++calls;
  return IDOK;
}

// The slot of this program's import table through which it calls user32's
// MessageBoxW; null when there is none.
FARPROC* MessageBoxSlot() {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<char*>(base + entry->Name), "user32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<FARPROC*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<char*>(name->Name), "MessageBoxW") == 0) return slots;
    }
  }
  return nullptr;
}

// Points the import at StandIn while it lives.
class StandInBox {
 public:
  StandInBox() : slot_(MessageBoxSlot()) {
    if (slot_ == nullptr) return;
    DWORD was = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &was);
    real_ = *slot_;
    *slot_ = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&StandIn));
  }
  ~StandInBox() {
    if (slot_ != nullptr) *slot_ = real_;
  }
  bool ready() const { return slot_ != nullptr; }

 private:
  FARPROC* slot_;
  FARPROC real_ = nullptr;
};

TEST(ShownReport, ABoxRightToLeftOnlyForALanguageWrittenSo) {
  if (!OnVisibleStation()) GTEST_SKIP() << "no visible window station here";
  StandInBox stand_in;
  ASSERT_TRUE(stand_in.ready());
  const struct {
    bool right_to_left;
    const char* title;
    const char* text;
    const wchar_t* wide_title;
    const wchar_t* wide_text;
  } cases[] = {
      {true, "\xD8\xAE\xD8\xB7\xD8\xA3", "\xD9\x86\xD8\xB5\nline", L"\x062E\x0637\x0623",
       L"\x0646\x0635\nline"},
      {false, "Application Error", "Exception X\nCannot create file C:\\a.", L"Application Error",
       L"Exception X\nCannot create file C:\\a."},
  };
  for (const auto& c : cases) {
    calls = 0;
    ShowReport("Setup", c.title, c.text, c.right_to_left);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(shown_title, c.wide_title);
    EXPECT_EQ(shown_text, c.wide_text);
    EXPECT_EQ(shown_type & (MB_ICONSTOP | MB_TASKMODAL | MB_TYPEMASK),
              static_cast<UINT>(MB_ICONSTOP | MB_TASKMODAL | MB_OK));
    const UINT reading = MB_RTLREADING | MB_RIGHT;
    EXPECT_EQ(shown_type & reading, c.right_to_left ? reading : 0u) << c.title;
  }
}

}  // namespace
}  // namespace platform
