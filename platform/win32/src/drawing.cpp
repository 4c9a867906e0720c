// Drawing: the form's persistent image, and the fonts, icons and cursors
// the windows are drawn with.
#include <cmath>

#include "backend.h"
#include "wide_text.h"

namespace tavrolin::win32 {

// Keeps a memory bitmap in step with the form's picture, paints it, and hands out the fonts, icons
// and cursors the windows use. UpdateImage copies the model's pixels and asks for a repaint;
// PaintImage later puts the bitmap on the screen. Fonts are cached per form because their height
// depends on its DPI, while icons and cursors are shared by the whole back-end. Callers borrow
// these handles and must not delete them.
void Win32Backend::UpdateImage(FormWindow& fw) {
  const forms::Image& picture = fw.form->Picture();
  if (picture.width <= 0 || picture.height <= 0) {
    if (fw.image != nullptr) DeleteObject(std::exchange(fw.image, nullptr));
    InvalidateRect(fw.hwnd, nullptr, TRUE);
    return;
  }
  // The bitmap is reused while its size stays the same; a null one is made anew even if the
  // recorded size matches.
  if (fw.image == nullptr || fw.imageWidth != picture.width || fw.imageHeight != picture.height) {
    if (fw.image != nullptr) DeleteObject(fw.image);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top-down rows, as the model keeps them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    fw.image = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    fw.imageBits = static_cast<std::uint32_t*>(bits);
    fw.imageWidth = picture.width;
    fw.imageHeight = picture.height;
    if (fw.image == nullptr) return;
  }
  // The cast comes before the multiplication, so the product is not formed in int.
  const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
  for (std::size_t i = 0; i < count && i < picture.pixels.size(); ++i) {
    const forms::Rgb pixel = picture.pixels[i];
    // Red 0x12, green 0x34 and blue 0x56 become 0x00123456, the layout of a 32-bit BI_RGB pixel.
    // Such rows need no padding, so one index runs through the whole bitmap.
    fw.imageBits[i] = (std::uint32_t{pixel.r} << 16) | (std::uint32_t{pixel.g} << 8) | pixel.b;
  }
  RedrawWindow(fw.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32Backend::PaintImage(FormWindow& fw) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(fw.hwnd, &paint);
  RECT client{};
  GetClientRect(fw.hwnd, &client);
  const HDC memory = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(memory, fw.image);
  if (fw.imageWidth == client.right && fw.imageHeight == client.bottom) {
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  } else {
    // The window's DPI changed since the image was drawn: scale it to the client area.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, fw.imageWidth, fw.imageHeight,
               SRCCOPY);
  }
  // The bitmap must be deselected before UpdateImage can delete it.
  SelectObject(memory, old);
  DeleteDC(memory);
  EndPaint(fw.hwnd, &paint);
}

HFONT Win32Backend::FontFor(FormWindow& fw, const forms::Font& font) {
  for (const auto& [known, handle] : fw.fonts) {
    if (known == font) return handle;
  }
  LOGFONTW logFont{};
  if (font.name.empty()) {
    // The platform's user-interface font, at the window's DPI.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    logFont = metrics.lfMessageFont;
    // A system height of -12 at 96 DPI becomes -18 for a window at 144 DPI.
    logFont.lfHeight =
        MulDiv(logFont.lfHeight, static_cast<int>(fw.dpi), static_cast<int>(systemDpi_));
  } else {
    // A negative height asks for character height without internal leading: 8 points at 96 DPI
    // give 10.67, rounded to -11.
    logFont.lfHeight = -static_cast<LONG>(std::lround(font.size * fw.dpi / 72.0));
    logFont.lfCharSet = static_cast<BYTE>(font.charset);
    logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
    logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    logFont.lfQuality = DEFAULT_QUALITY;
    logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::wstring face = Widen(font.name);
    // At most 31 characters are copied; the zeroed structure supplies the terminator.
    face.copy(logFont.lfFaceName, LF_FACESIZE - 1);
  }
  if (font.bold) logFont.lfWeight = FW_BOLD;
  if (font.underline) logFont.lfUnderline = TRUE;
  const HFONT handle = CreateFontIndirectW(&logFont);
  fw.fonts.emplace_back(font, handle);
  return handle;
}

HICON Win32Backend::IconNamed(const std::string& name, int size) {
  const auto key = std::make_pair(name, size);
  const auto found = icons_.find(key);
  if (found != icons_.end()) return found->second;
  const auto icon = static_cast<HICON>(
      LoadImageW(options_.instance, Widen(name).c_str(), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  if (icon != nullptr) icons_[key] = icon;
  return icon;
}

HCURSOR Win32Backend::CursorNamed(const std::string& name) {
  const auto found = cursors_.find(name);
  if (found != cursors_.end()) return found->second;
  HCURSOR cursor = LoadCursorW(options_.instance, Widen(name).c_str());
  // The fallback hand is cached under the requested name too, so a missing cursor is looked up
  // once.
  if (cursor == nullptr) cursor = LoadCursorW(nullptr, IDC_HAND);
  cursors_[name] = cursor;
  return cursor;
}

}  // namespace tavrolin::win32
