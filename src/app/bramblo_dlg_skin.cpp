// Dressing the main window from the skin: the four pictures, the window's
// size, and the three buttons with their looks and tooltips.
#include "bramblo_dlg.h"

#include "button_layout.h"
#include "skin_pictures_win.h"
#include "wide_text.h"

std::wstring CBrambloDlg::SkinPicturePath(const char16_t *item)
{
    return ToWide(core_.state.exeFolder + u"skins\\" + GetSkinItem(skin_.skinsDocument, u"MAIN", item));
}

void CBrambloDlg::ApplySkin()
{
    SIZE size{};
    LoadSkinPicture(SkinPicturePath(u"NORMAL"), normalBitmap, &size);
    // Without a NORMAL picture no size is known: keep one that shows the
    // texts, the bar and the buttons of the default layout.
    if (size.cx <= 0 || size.cy <= 0)
        size = {DEFAULT_WINDOW_SIZE.cx, DEFAULT_WINDOW_SIZE.cy};
    MoveWindow(GetSafeHwnd(), 0, 0, size.cx, size.cy, TRUE);
    LoadSkinPicture(SkinPicturePath(u"DOWN"), downBitmap, nullptr);
    LoadSkinPicture(SkinPicturePath(u"OVER"), overBitmap, nullptr);
    LoadSkinPicture(SkinPicturePath(u"BAR"), barBitmap, nullptr);
    ConfigureButton(updateButton, u"BUTTON_UPDATE", GetSafeHwnd());
    ConfigureButton(cancelButton, u"BUTTON_CANCEL", GetSafeHwnd());
    ConfigureButton(offsiteButton, u"BUTTON_OFFSITE", GetSafeHwnd());
}

void CBrambloDlg::ConfigureButton(CBitmapBtn &button, const char16_t *item, HWND parent)
{
    const ButtonLayout layout = ParseButtonLayout(GetSkinItem(skin_.buttonsDocument, u"MAIN", item));
    const RECT area{layout.left, layout.top, layout.right, layout.bottom};
    button.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, area, parent, 0);
    button.SetStatePictures(normalBitmap, overBitmap, downBitmap, normalBitmap, area);
    button.toggleMode = layout.isToggle ? 1 : 0;
    button.SetToolTipText(ToWide(layout.tipText));
}
