// Text conversion between the UTF-8 of the shell and the UTF-16 of Windows,
// and the readable form of an HRESULT.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace mistlane::shell::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// Takes over a string the runtime allocated with CoTaskMemAlloc.
std::string take_co_string(LPWSTR s);
// "<system description> (HRESULT 0x80070005)".
std::string hresult_text(HRESULT hr);

}  // namespace mistlane::shell::win32
