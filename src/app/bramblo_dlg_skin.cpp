// Dressing the main window from the skin in the user's language: the texts,
// the four pictures, the window's size, and the three buttons with their
// looks, names and tooltips.
#include "bramblo_dlg.h"

#include "button_layout.h"
#include "language.h"
#include "picture_name.h"
#include "skin_pictures_win.h"
#include "skin_texts.h"
#include "user_language_win.h"
#include "wide_text_win.h"

void CBrambloDlg::LoadTextsAndSkin()
{
    LoadSkinDocuments(skin_, exeFolder_);
    language_ = std::u16string(ChooseLanguage(UserLocaleName()));
    LoadTexts(texts_, skin_.stringsDocument, language_);
}

// Empty, which names no file, when the skin's name for the picture is not a
// plain file name: a picture never comes from outside skins\.
std::wstring CBrambloDlg::SkinPicturePath(const std::u16string &fileName) const
{
    if (!IsPlainPictureName(fileName))
        return {};
    return ToWide(exeFolder_ + u"skins\\" + fileName);
}

void CBrambloDlg::LoadLocalizedPicture(const char16_t *item, CBitmap &target, SIZE *size)
{
    const std::u16string localized = GetLocalizedSkinItem(skin_.skinsDocument, language_, item);
    LoadSkinPicture(SkinPicturePath(localized), target, size);
    // A language's picture that is named but missing or damaged: the default one.
    const std::u16string fallback = GetSkinItem(skin_.skinsDocument, u"MAIN", item);
    if (target.IsEmpty() && fallback != localized)
        LoadSkinPicture(SkinPicturePath(fallback), target, size);
}

void CBrambloDlg::ApplySkin()
{
    SIZE size{};
    LoadLocalizedPicture(u"NORMAL", normalBitmap, &size);
    // Without a NORMAL picture no size is known: keep one that shows the
    // texts, the bar and the buttons of the default layout.
    if (size.cx <= 0 || size.cy <= 0)
        size = {DEFAULT_WINDOW_SIZE.cx, DEFAULT_WINDOW_SIZE.cy};
    MoveWindow(GetSafeHwnd(), 0, 0, size.cx, size.cy, TRUE);
    LoadLocalizedPicture(u"DOWN", downBitmap, nullptr);
    LoadLocalizedPicture(u"OVER", overBitmap, nullptr);
    LoadLocalizedPicture(u"BAR", barBitmap, nullptr);
    ConfigureButton(updateButton, u"BUTTON_UPDATE", KEY_NAME_UPDATE, KEY_TIP_UPDATE, GetSafeHwnd());
    ConfigureButton(cancelButton, u"BUTTON_CANCEL", KEY_NAME_CANCEL, KEY_TIP_CANCEL, GetSafeHwnd());
    ConfigureButton(offsiteButton, u"BUTTON_OFFSITE", KEY_NAME_OFFSITE, KEY_TIP_OFFSITE, GetSafeHwnd());
}

// The window text is the button's name for screen readers; it is never
// drawn, the picture carries the words. A tooltip of Strings.xml replaces the
// one of Buttons.xml, which stays the English default.
void CBrambloDlg::ConfigureButton(CBitmapBtn &button, const char16_t *item, std::u16string_view nameKey,
                                  std::u16string_view tipKey, HWND parent)
{
    const ButtonLayout layout = ParseButtonLayout(GetSkinItem(skin_.buttonsDocument, u"MAIN", item));
    const RECT area{layout.left, layout.top, layout.right, layout.bottom};
    const Texts &texts = texts_;
    button.Create(ToWide(texts.Get(nameKey)).c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, area, parent, 0);
    button.SetStatePictures(normalBitmap, overBitmap, downBitmap, normalBitmap, area);
    button.EnableKeyboard();
    button.toggleMode = layout.isToggle ? 1 : 0;
    const std::u16string tip = texts.Get(tipKey);
    button.SetToolTipText(ToWide(tip.empty() ? layout.tipText : tip));
}
